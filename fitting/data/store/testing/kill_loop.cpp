/*
 * Checks that saved tables survive a process killed at a random moment. RunKillLoop forks a child
 * that changes the tables in a folder and reports over a pipe; the parent reads a few reports,
 * kills the child, reads the rest and records them as expectations. Check then opens the same
 * files and compares them with those expectations, which carry over to the next round. A report
 * sent after a commit is a promise the files must keep, while a change committed but not yet
 * reported is accepted.
 */
#include "store/testing/kill_loop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "store/data_module.h"

namespace fitting::store::testing {

namespace fs = std::filesystem;

namespace {

// Sessions of the batches hang on a client id no counter hands out.
constexpr int kBatchClient = -1;
constexpr int kRowsPerBatch = 3;
constexpr int kSessionsPerClient = 2;

// Writes straight to the descriptor, with no buffer inside the process, so a line once written can
// still be read from the pipe after SIGKILL.
void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

std::unique_ptr<Tdm> Open(const fs::path& folder) {
  auto dm = std::make_unique<Tdm>();
  dm->UserDataPath = folder;
  dm->LoadTable("counter_");
  dm->LoadClientTables();
  dm->LoadTable("notes4patient_");
  return dm;
}

// The child: changes the tables for ever, telling each change once it is saved.
[[noreturn]] void Work(const fs::path& folder, unsigned seed, int fd, const KillLoopExtension& extension) {
  std::mt19937 rng(seed);
  try {
    auto dm = Open(folder);
    Dataset& clients = dm->Table("newclient_");
    Dataset& sessions = dm->Table("clientdata_");
    for (;;) {
      // Case 4 calls extension.step, so it may be drawn only when the caller supplied one.
      const unsigned kinds = extension.step ? 5 : 4;
      switch (rng() % kinds) {
        case 0: {  // a new client with its first session
          TableFiles::Batch batch(dm->Files());
          clients.Insert();
          clients["lastname"] = "K" + std::to_string(rng() % 1000);
          clients.Post();
          sessions.Post();
          // Starts at 1 because the Post above stores the first session; with kSessionsPerClient
          // at 2, one more is added, and Check expects exactly that number.
          for (int k = 1; k < kSessionsPerClient; ++k) {
            sessions.Insert();
            sessions.Post();
          }
          dm->SaveTable(clients);
          dm->SaveTable(sessions);
          batch.Commit();
          Report(fd, "I " + clients["clientidno"].AsString());
          break;
        }
        case 1: {  // a client removed with its rows
          clients.SetIndexFieldNames("clientidno");
          if (clients.RecordCount() < 3) break;
          clients.First();
          const std::string id = clients["clientidno"].AsString();
          // Announced beforehand: after a kill between the delete and the 'D' line the parent
          // cannot know whether the client is gone, so Check must accept both.
          Report(fd, "d " + id);
          dm->DeleteCurrentClient();
          Report(fd, "D " + id);
          break;
        }
        case 2: Report(fd, "C " + std::to_string(dm->NextCounter(5))); break;
        case 3: {  // a session stored as rows: all or nothing
          TableFiles::Batch batch(dm->Files());
          const int side = dm->NextCounter(20);
          Dataset& rows = dm->Table("newdata_");
          for (int i = 0; i < kRowsPerBatch; ++i) {
            rows.Insert();
            rows["clientidno"] = kBatchClient;
            rows["SideID"] = side;
            rows["TypeID"] = 1;
            rows["IndexID"] = i;
            rows["value"] = side;
            rows.Post();
          }
          Dataset& notes = dm->Table("notes4patient_");
          notes.Insert();
          notes["clientidno"] = kBatchClient;
          notes["notes"] = "batch " + std::to_string(side);
          notes.Post();
          dm->SaveTable(rows);
          dm->SaveTable(notes);
          batch.Commit();
          Report(fd, "B " + std::to_string(side));
          break;
        }
        case 4: Report(fd, "S " + extension.step(*dm, rng)); break;
      }
    }
  } catch (const std::exception& e) {
    // The parent records this line as a fault. _exit then ends the child without running exit
    // handlers or flushing stdio buffers copied from the parent.
    Report(fd, std::string("X ") + e.what());
  }
  ::_exit(3);
}

struct Expectations {
  std::set<long long> clients;           // reported inserted and not since deleted
  std::set<long long> maybeDeleted;      // a delete begun but not reported done
  std::set<long long> everHanded;        // client ids ever reported
  std::map<int, long long> lastCounter;  // type -> highest reported value
  std::set<long long> batches;
  std::vector<std::string> extra;  // what the extension's steps reported
};

void Check(const fs::path& folder, unsigned seed, Expectations& want, KillLoopResult& result,
           const KillLoopExtension& extension) {
  // The seed repeats the whole run.
  auto fault = [&](const std::string& what) {
    // `kills` is raised only after Check returns, so faults found after the first kill read "after
    // kill 0".
    if (result.faults.size() < 20)
      result.faults.push_back("seed " + std::to_string(seed) + ", after kill " + std::to_string(result.kills) + ": " +
                              what);
  };
  std::unique_ptr<Tdm> dm;
  try {
    dm = Open(folder);
  } catch (const std::exception& e) {
    fault(e.what());
    return;
  }
  auto clients = Dataset::CloneCursor(dm->Table("newclient_"), "check");
  std::set<long long> present;
  for (clients->First(); !clients->Eof(); clients->Next()) present.insert(clients->Get("clientidno").AsInt());
  // Only reported ids are looked for. An unreported one in the table is no fault, as the child may
  // have died between the commit and its report.
  for (long long id : want.clients)
    if (!present.count(id) && !want.maybeDeleted.count(id)) fault("client " + std::to_string(id) + " is lost");
  // A client is added and removed with all its sessions, or not at all.
  std::map<long long, int> sessionsOf;
  auto sessions = Dataset::CloneCursor(dm->Table("clientdata_"), "sessions");
  sessions->ClearMaster();
  for (sessions->First(); !sessions->Eof(); sessions->Next()) ++sessionsOf[sessions->Get("clientidno").AsInt()];
  for (long long id : present)
    if (sessionsOf[id] != kSessionsPerClient)
      fault("client " + std::to_string(id) + " has " + std::to_string(sessionsOf[id]) + " sessions");
  for (auto [id, n] : sessionsOf)
    if (n > 0 && !present.count(id)) fault("sessions of client " + std::to_string(id) + " outlive it");
  Dataset& counters = dm->Table("counter_");
  counters.SetIndexFieldNames("type_");
  for (auto [type, value] : want.lastCounter) {
    // A missing row counts as 0. The file may be ahead of the last report but not behind it: after
    // a reported 7, 8 passes and 6 is a fault.
    const long long onDisk = counters.FindKey({type}) ? counters["counter"].AsInteger() : 0;
    if (onDisk < value) fault("counter " + std::to_string(type) + " went back");
  }
  std::map<long long, int> rowsOfSide;
  auto rows = Dataset::CloneCursor(dm->Table("newdata_"), "rows");
  for (rows->First(); !rows->Eof(); rows->Next()) ++rowsOfSide[rows->Get("SideID").AsInt()];
  std::set<long long> noted;
  auto notes = Dataset::CloneCursor(dm->Table("notes4patient_"), "notes");
  notes->ClearMaster();
  for (notes->First(); !notes->Eof(); notes->Next())
    if (notes->Get("clientidno").AsInt() == kBatchClient)
      noted.insert(std::stoll(notes->Get("notes").AsString().substr(6)));
  for (auto [side, n] : rowsOfSide)
    if (n != kRowsPerBatch || !noted.count(side)) fault("batch " + std::to_string(side) + " is half done");
  for (long long side : noted)
    if (!rowsOfSide.count(side)) fault("batch " + std::to_string(side) + " is half done");
  for (long long side : want.batches)
    if (!noted.count(side)) fault("batch " + std::to_string(side) + " is lost");
  if (extension.check) {
    std::vector<std::string> faults;
    extension.check(*dm, want.extra, faults);
    for (const auto& f : faults) fault(f);
  }
  // The files have now settled the unfinished deletes. A client that is gone leaves the
  // expectations; one still present stays, and its later loss is a fault unless another delete was
  // begun. The loop walks a copy because erasing from the set being walked would invalidate its
  // iterator.
  want.maybeDeleted.clear();
  for (long long id : std::set<long long>(want.clients))
    if (!present.count(id)) want.clients.erase(id);
}

}  // namespace

KillLoopResult RunKillLoop(const fs::path& folder, int kills, unsigned seed, const KillLoopExtension& extension) {
  KillLoopResult result;
  WriteEmptyUserTables(folder);
  Expectations want;
  std::mt19937 rng(seed);
  for (; result.kills < kills; ++result.kills) {
    int fds[2];
    if (::pipe(fds) != 0) {
      result.faults.push_back("no pipe");
      break;
    }
    const unsigned childSeed = rng();
    // An SQLite connection must not be carried across a fork; the Tdm that Check opens is
    // destroyed when it returns, before the next round gets here.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      Work(folder, childSeed, fds[1], extension);
    }
    ::close(fds[1]);
    // Let the child report a few saves (none, at times), then kill it wherever
    // it is; what it reported before it died counts too.
    int events = static_cast<int>(rng() % 8);
    // The parent has closed its own write end, so reading meets end of file once the child is dead
    // instead of waiting for ever.
    FILE* in = ::fdopen(fds[0], "r");
    char line[512];
    auto take = [&](const char* text) {
      std::istringstream parse(text);
      char kind = 0;
      long long value = 0;
      parse >> kind;
      ++result.savesReported;
      if (kind == 'S') {
        std::string rest(text + 2);
        if (!rest.empty() && rest.back() == '\n') rest.pop_back();
        want.extra.push_back(rest);
        return;
      }
      parse >> value;
      switch (kind) {
        case 'I':
          if (!want.everHanded.insert(value).second) result.faults.push_back("client id handed out twice");
          want.clients.insert(value);
          break;
        case 'd': want.maybeDeleted.insert(value); break;
        case 'D':
          want.clients.erase(value);
          want.maybeDeleted.erase(value);
          break;
        case 'C':
          // An absent entry reads as 0, so the first value must be at least 1; later ones must
          // rise strictly, across kills too.
          if (value <= want.lastCounter[5]) result.faults.push_back("counter value handed out twice");
          want.lastCounter[5] = value;
          break;
        case 'B':
          if (want.batches.count(value)) result.faults.push_back("session side id handed out twice");
          want.batches.insert(value);
          // The side id was drawn from counter 20, so a reported batch also obliges that counter
          // on disk to have reached it.
          want.lastCounter[20] = std::max(want.lastCounter[20], value);
          break;
        default: result.faults.push_back(std::string("child failed: ") + text); break;
      }
    };
    while (events-- > 0 && std::fgets(line, sizeof line, in)) take(line);
    ::kill(pid, SIGKILL);
    // Waiting makes sure the child is gone, and its file locks with it, before Check opens the
    // files; it also leaves no zombie behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (std::fgets(line, sizeof line, in)) take(line);
    std::fclose(in);
    Check(folder, seed, want, result, extension);
    // Stops at the first round with faults, so the files stay as that check left them. The round
    // is not counted: a fault after the third kill returns `kills` as 2.
    if (!result.faults.empty()) break;
  }
  return result;
}

}  // namespace fitting::store::testing
