// Writes the fuzzer's seeds: a record, a descriptor and an audiogram.
#include <filesystem>
#include <fstream>

#include "audiogram_builder.h"
#include "noah_records.h"

int main(int argc, char** argv) {
  // Takes exactly one argument, the directory for the seeds; anything else ends with 2 before a
  // file is touched.
  if (argc != 2) return 2;
  using namespace noah::records;
  const std::filesystem::path dir = argv[1];
  // Creates missing parents too and accepts a directory that already exists.
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  TNoahFittingRecord rec;
  rec.Version = kRecordVersion;
  rec.SideDeviceInfo[0] = 4;
  rec.DeviceCodes = {12, 3, 51};
  write("record", EncodeFittingRecord(rec));
  write("descriptor", EncodeDescriptor("Orvia demo", "AB-1234"));
  write("audiogram", testing::CurveBuilder()
                         .Curve(0, 2, {{1000, 300}, {2000, 450, 0, 0, 3}})
                         .Curve(2, 5, {{500, 200, 1, 1, 4}})
                         .Curve(24, 2, {{1000, 900}})
                         .Bytes());
  return 0;
}
