// What a simulated processor starts from: its controller, identity fields and
// memory contents. Tests fill one in code; the demo set-up loads it from a
// small text file, one setting per line ("key value..."; '#' starts a comment):
//
//   controller KC101
//   protocol sda            # or i2c: the protocol the chip speaks at power-up
//   crc on                  # the link block's CRC bit at power-up
//   serial 123456
//   hybrid 1
//   manufacturer 0
//   library 9
//   product 3
//   controller-version 5    # 4 bits, kept in the link block
//   speed-code 2            # link speed code at power-up (2 = 16000 bit/s)
//   library-version 3       # KC152: the identity block's library version
//   algorithm-version 7     # KC152: the algorithm version word
//   static-mode on          # KC152: the status word's static bit
//   extra-memories 1        # byte 18 of the identity block (see below)
//   sw-interface-version 1  # another name for extra-memories
//   chip-name KC101A        # up to 15 characters of the identity block
//   chip-version 1 2 3      # major, minor, revision (the part's trim bytes)
//   valid 1 1 1 0 0 0       # valid flags of memories 0 to 5
//   i2c-header on           # I2C fetch replies start with the D2 43 header
//   i2c-idle-ack off        # a single-wire part acknowledges I2C (and reads 0)
//   nv-page 5 00 11 22 ...  # bytes (hex) of a non-volatile page; the rest 0
//   ram-page 5 00 11 ...    # bytes of a RAM page
//   plain-page 300 00 11 ...  # KC155: bytes of a plain (non-register) page
//   parameter-spaces 3 1023 1023 5  # S, then up to S slots (the rest 1023)
//   log-format newer        # or older: how the data log packs its entries
//   log-header 1 2 3 4 5 6  # the log header's counters (six newer, four older)
//   log-entry 12 3 1 40 7 2 1  # time battery memory vc-step leq-code ec streaming
//   level-detectors 0x01000 ... # up to 17 20-bit fields: nine at 0x5800, eight at 0x0800
//   trimmer-levels 10 200 ...   # up to six 20-bit levels at 0x2800 (level 1: volume control)
//   tables blank            # both device tables hold the fill pattern of blank table memory
//   table 1 0 146 0 ...     # table, first word, then 20-bit words written over the tables
//   table-status 1          # the status block's answer to a table command: a fixed word (0, 2, ...),
//                           # "busy K" (0xFFFFF for K polls after each table command, then 1) or
//                           # "busy-forever"
//
// Byte 18 of the identity block (read at 0xF400) is the part's software
// interface version; the KC101 controller model reads the same byte as its
// extra-memory marker, so a hybrid-1 part with a non-zero byte 18 has six
// memories to the model.
//
// A KC155 addresses its pages by 14 bits: its nv-page and ram-page take the
// register page address (memory m's page p is m x 512 + p x 32 + 8), and
// the identity and valid fields of the description are applied after a
// described page 2024 or 1000.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulated_chip.h"

namespace sim {

struct PageContents {
  bool nonVolatile = true;
  int page = 0;  // 0 to 127; a KC155 page address up to 16383; a KC152 word address (bank x 512 + word)
  std::vector<std::uint8_t> bytes;
  bool plain = false;  // a KC155 plain page
  friend bool operator==(const PageContents&, const PageContents&) = default;
};

// The parameter-space status page: S spaces and one 10-bit slot per space;
// 1023 marks a slot that is passed over. At most 23 slots fit the page.
struct ParameterSpaces {
  static constexpr int kMaxSlots = 23;
  static constexpr int kPassed = 1023;
  int count = 0;
  std::vector<int> slots;  // count entries
  friend bool operator==(const ParameterSpaces&, const ParameterSpaces&) = default;
};

// One data-log entry as the part records it; each field is cut to its width.
struct LogEntry {
  int time = 0;       // 8 bits
  int battery = 0;    // 4 bits
  int memory = 0;     // 3 bits (2 in the older format)
  int vc = 0;         // 6 bits: the volume-control step
  int leq = 0;        // 4 bits: the sound-level code
  int ec = 0;         // 4 bits: the environment class
  int streaming = 0;  // 2 bits
  bool operator==(const LogEntry&) const = default;
};

// Words of a device table (0 or 1) from word `first` on.
struct TableContents {
  int table = 0;
  int first = 0;
  std::vector<std::uint32_t> words;
  friend bool operator==(const TableContents&, const TableContents&) = default;
};

// What the status block answers after a table command: 0xFFFFF (busy) for
// the first busyPolls polls, or for ever, then `answer`.
struct TableStatus {
  std::uint32_t answer = 1;
  int busyPolls = 0;
  bool busyForever = false;
  friend bool operator==(const TableStatus&, const TableStatus&) = default;
};

struct ProcessorDescription {
  std::string controller = "KC101";
  bool speaksI2C = false;
  bool crc = true;
  std::uint32_t serial = 1;
  int hybrid = 0;
  int manufacturer = 0;
  int library = 0;
  int product = 0;
  int controllerVersion = 1;
  int speedCode = 2;
  int libraryVersion = 0;  // KC152 only, as the next two
  int algorithmVersion = 0;
  bool staticMode = false;
  int extraMemories = 0;
  std::string chipName = "KC101A";
  std::array<int, 3> chipVersion{1, 0, 40};
  std::array<bool, 6> valid{true, true, true, true, false, false};
  bool i2cHeader = true;
  bool i2cIdleAck = false;
  std::vector<PageContents> pages;
  ParameterSpaces parameterSpaces;
  bool newerLogFormat = true;
  std::vector<int> logHeader;
  std::vector<LogEntry> logEntries;  // oldest first
  std::vector<std::uint32_t> levelDetectors;
  std::vector<std::uint32_t> trimmerLevels;
  bool blankTables = false;
  std::vector<TableContents> tables;  // applied in order, after the blank fill
  TableStatus tableStatus;
  friend bool operator==(const ProcessorDescription&, const ProcessorDescription&) = default;
};

// Parses the text form; false with a message naming the line on an error.
bool ParseProcessorDescription(std::string_view text, ProcessorDescription* out, std::string* error);
bool LoadProcessorDescription(const std::string& path, ProcessorDescription* out, std::string* error);
// The text form that ParseProcessorDescription reads back into the same
// description (every setting written, pages in their order).
std::string WriteProcessorDescription(const ProcessorDescription& description);
// Writes the text form to path through a temporary file beside it, so that a
// reader never sees half a description.
bool SaveProcessorDescription(const std::string& path, const ProcessorDescription& description, std::string* error);

// The chip class of the description's controller; null with a message for a
// controller that has no simulation yet.
std::unique_ptr<SimulatedChip> MakeSimulatedChip(const ProcessorDescription& description, std::string* error);

}  // namespace sim
