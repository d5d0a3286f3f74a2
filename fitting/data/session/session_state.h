// What storing and loading a session does to the fitting state, apart from
// the tables: the image and row forms built from the globals, a stored value
// turned back into them with the company and version rules, the baseline, and
// emptying the session for a new client.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting_state.h"
#include "session_image.h"

namespace fitting {

// One "newdata_" value of a side.
struct NewDataRow {
  int32_t TypeID = 0;
  int32_t IndexID = 0;
  int32_t value = 0;
  bool operator==(const NewDataRow&) const = default;
};

// A stored value whose length matches none of the session layouts.
class SessionValueError : public std::runtime_error {
 public:
  SessionValueError(const std::string& client, const std::string& sessionDate, std::size_t length);
};

// Throws SessionValueError unless the value is empty, an image of one of the
// three image sizes, or a header of 240 bytes with Version 4.
void CheckStoredSessionValue(std::span<const uint8_t> value, const std::string& client, const std::string& sessionDate);

// The side's product form code as both forms set it: the technology code with
// feature switch 43, else the circuit code.
int32_t SessionProductFormCode(const FittingState& st, int side);

// The image as SaveSession stores it (Version 3, the working values and the
// in-situ values); also copies the screen's UCL values into the session.
std::vector<uint8_t> BuildSessionImageValue(FittingState& st);

// The rows of one side in the stored order; sets ProductFormCode of the side.
std::vector<NewDataRow> BuildSessionRows(FittingState& st, int side);
// Puts the rows of one side's current set back into the globals; values
// without a row keep what the globals held.
void ApplySessionRows(FittingState& st, int side, std::span<const NewDataRow> rows);

// Loads a stored "patientdata" value: a Version 4 header (its rows through
// `rowsOf`, by side id) when `newDataExists`, else the image forms. Applies
// the company and version rules and fills the working tables; returns whether
// stored data was found. Runs no serial-number or baseline step.
bool LoadSessionValue(FittingState& st, std::span<const uint8_t> value, bool newDataExists,
                      const std::function<std::vector<NewDataRow>(int32_t sideId)>& rowsOf);

// The serial text as shown (company rules) and as stored (first dash removed
// when longer than 4 characters).
std::string SerialDisplayForm(int companyId, const std::string& stored);
std::string SerialStoredForm(const std::string& shown);

// Baseline after a load or save; ends with `resetRedo` (the undo steps' redo).
void SetSessionBaseline(FittingState& st, const std::function<void()>& resetRedo);
void ClearSessionData(FittingState& st);
// kind 0 all, 1 air, 2 bone, 3 tinnitus, 4 UCL.
void ClearAudiogramRows(FittingState& st, int side, int kind);

}  // namespace fitting
