// What a product library burns is what a fresh product in another process
// reads back, on each of the five libraries through the catalog.
//
//   library_round_trip TOOLKIT_DIR LIBRARY PROCESSOR WORK
//     reads the processor described by PROCESSOR, moves every controller value
//     a step (a value the control pages cannot hold must be refused by name,
//     then is put back), burns the control memory and each settings memory
//     (memory 0 as read, memory 1 with every parameter a step away), checks
//     that a memory number the part does not have is refused with nothing
//     written, and runs itself again on the processor file the burns left.
//   library_round_trip TOOLKIT_DIR LIBRARY PROCESSOR WORK --reread EXPECTED
//     that second run: read every memory and compare.
//   library_round_trip TOOLKIT_DIR LIBRARY PROCESSOR WORK --limits
//     reads only, and checks that every value read lies inside its limits.
#include <fstream>
#include <iterator>

#include "client_steps.h"

namespace {

using namespace e2e;

const std::vector<std::string> kServers = {
    "Qel.so",           "KwoHiPro.so",        "VeltaroLibrary3.so", "VeltaroLibrary1.so",
    "orvia2_q860LE.so", "VeltaroLibrary2.so", "orvia_1.so"};
constexpr SHORT kSettingsMemories = 4;

struct Profile {
  std::string library;
  std::string product;  // empty: the first
  SHORT controlNumber;  // the memory number the control pages are read and burned under
  // The controller values no control page holds, in parameter order.
  std::vector<std::string> notCarried;
  // Fitting values memory 1 keeps as read: a step of one alone does not read
  // back (the crossovers keep their spacing and move together).
  std::vector<std::string> notStepped;
  // Memory numbers the part has no settings memory for (the KC101 takes 100 as its raw mode).
  std::vector<SHORT> foreign;
};

const std::vector<std::string> kKc101NotCarried = {"MSPullUpDown",
                                                   "MS2PullUpDown",
                                                   "MSSMode",
                                                   "DOnly",
                                                   "MemIndicatorEn",
                                                   "ExtVC",
                                                   "ExtVCRange",
                                                   "VCConfiguration",
                                                   "DVC_MS_Behaviour",
                                                   "DVC_MS_LengthTh",
                                                   "DigVCStepSize",
                                                   "DVCUpDnIndicatorEn",
                                                   "DVCMinMaxIndicatorEn",
                                                   "DataloggingEnable",
                                                   "LogInterval",
                                                   "LogAmbientLevel",
                                                   "AmbientThreshold",
                                                   "LowBatMode",
                                                   "PowerOnDelay",
                                                   "TcoilDebounce",
                                                   "StartUpIndicatorEn",
                                                   "MS2Lock",
                                                   "AnalogVCMapping"};

const std::vector<std::string> kKc101NotStepped = {"HRX", "Noise Level"};

// The front-end mode decides whether the part keeps these.
const std::vector<std::string> kHx850NotStepped = {"Beta", "MTMicAtten"};

const Profile kProfiles[] = {
    {"VeltaroLibrary3", "", 0, kKc101NotCarried, kKc101NotStepped, {-1, 4}},
    {"VeltaroLibrary2", "Orvia_345", 0, kKc101NotCarried, kKc101NotStepped, {-1, 4}},
    {"VeltaroLibrary1", "", 4, {}, kHx850NotStepped, {-1}},
    {"orvia2_q860LE", "", 4, {}, kHx850NotStepped, {-1}},
    {"orvia_1", "orvia_d", 4, {}, {"ch1", "ch2", "ch3", "ch4", "stacking", "MTMicAtten", "VC"}, {-1}},
};

const Profile& ProfileOf(const std::string& library) {
  for (const Profile& p : kProfiles)
    if (p.library == library) return p;
  throw Failure{"no such library: " + library};
}

com::ComPtr<IParameters> Set(Session& s, const char* which) {
  com::ComPtr<IParameters> params;
  Check(which[0] == 'i' ? s.product->get_IntParameters(params.Out()) : s.product->get_ExtParameters(params.Out()),
        "Parameters");
  return params;
}

// Every value of the set inside its parameter's limits.
void ExpectWithinLimits(IParameters* params, const std::string& when) {
  LONG n = 0;
  Check(params->get_Count(&n), "Count");
  for (LONG i = 0; i < n; ++i) {
    com::Variant index = com::Variant::I4(i);
    com::ComPtr<IParameter> p;
    Check(params->get_Item(&index, p.Out()), "Item");
    LONG value = 0, low = 0, high = 0;
    com::BStr name;
    Check(p->get_Value(&value), "Value");
    Check(p->get_Min(&low), "Min");
    Check(p->get_Max(&high), "Max");
    Check(p->get_Name(name.Out()), "Name");
    Expect(value >= low && value <= high, when + ": \"" + Utf8(name.Get()) + "\" reads " + std::to_string(value) +
                                              ", outside " + std::to_string(low) + ".." + std::to_string(high));
  }
}

// Settings memory m (or the control memory) read into the product; its
// values, checked against their limits.
Table ReadMemory(Session& s, MemoryConstants type, SHORT number, const std::string& prefix) {
  if (type == fControl) {
    s.control = Read(s, fControl, number);
  } else {
    IMemory* filled = nullptr;
    Check(s.product->GetFull(fResistor, &filled), "GetFull");
    const HRESULT hr = s.programmer->ReadEx(fLeft, number, &filled);
    com::ComPtr<IMemory> memory = com::ComPtr<IMemory>::Attach(filled);
    Check(hr, "ReadEx memory " + std::to_string(number));
    Check(s.product->SetControllerMemoryEx(memory.Get()), "SetControllerMemoryEx");
  }
  const char* set = type == fControl ? "ext" : "int";
  com::ComPtr<IParameters> params = Set(s, set);
  ExpectWithinLimits(params.Get(), "read of " + prefix);
  Table values;
  ReadValues(params.Get(), prefix, values);
  return values;
}

Table ReadEverything(Session& s, const Profile& p) {
  Table all = ReadMemory(s, fControl, p.controlNumber, "ext");
  for (SHORT m = 0; m < kSettingsMemories; ++m) all.merge(ReadMemory(s, fResistor, m, "mem" + std::to_string(m)));
  return all;
}

// The names a refusal quotes.
std::vector<std::string> Quoted(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find('"'); at != std::string::npos;) {
    const std::size_t end = text.find('"', at + 1);
    if (end == std::string::npos) break;
    names.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('"', end + 1);
  }
  return names;
}

LONG StepAway(IParameter* p) {
  LONG value = 0, low = 0, high = 0;
  Check(p->get_Value(&value), "Value");
  Check(p->get_Min(&low), "Min");
  Check(p->get_Max(&high), "Max");
  const LONG changed = value > low ? value - 1 : std::min(value + 1, high);
  Check(p->put_Value(changed), "Value");
  return changed;
}

std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every controller value a step away: the control memory's lay-out refuses
// exactly the values no page holds; with those put back it burns.
void ControllerValues(Session& s, const Profile& p, Table& expected) {
  com::ComPtr<IParameters> ext = Set(s, "ext");
  Table read;
  ReadValues(ext.Get(), "ext", read);
  for (const auto& [key, value] : read) expected[key] = StepAway(Parameter(ext.Get(), key.second).Get());
  // The default volume step never lies above the range: keep the pair consistent.
  if (expected.count({"ext", "DigVCDefault"}) && expected[{"ext", "DigVCDefault"}] > expected[{"ext", "DigVCRange"}]) {
    expected[{"ext", "DigVCDefault"}] = expected[{"ext", "DigVCRange"}];
    Check(Parameter(ext.Get(), "DigVCDefault")->put_Value(expected[{"ext", "DigVCDefault"}]), "Value");
  }
  // Laid out over the memory read, as the fitting program does: the part's
  // identity stays what it is.
  auto layout = [&](com::ComPtr<IMemory>* out) {
    IMemory* earlier = nullptr;
    Check(com::ComPtr<IMemory>(s.control).As<IMemory2>()->Copy(VARIANT_TRUE, &earlier), "Copy");
    const HRESULT result = s.product->GetControllerMemoryEx(fROM, fControl, &earlier, out->Out());
    if (earlier) earlier->Release();
    return result;
  };
  com::ComPtr<IMemory> control;
  const HRESULT hr = layout(&control);
  const std::string text = com::TakeErrorDescription();
  if (p.notCarried.empty()) {
    Check(hr, "GetControllerMemoryEx(fControl) " + text);
  } else {
    Expect(hr == HRESULT(0x800405E9), "the control memory's lay-out is not refused: " + std::to_string(hr));
    Expect(Quoted(text) == p.notCarried, "the refusal names other values: " + text);
    for (const std::string& name : p.notCarried) {
      Check(Parameter(ext.Get(), name)->put_Value(read[{"ext", name}]), "Value");
      expected[{"ext", name}] = read[{"ext", name}];
    }
    control.Reset();
    Check(layout(&control), "GetControllerMemoryEx(fControl)");
  }
  Check(s.programmer->Burn(fLeft, p.controlNumber, control.Get(), VARIANT_TRUE), "Burn of the control memory");
  for (const auto& [key, value] : read) {
    const bool refused = std::find(p.notCarried.begin(), p.notCarried.end(), key.second) != p.notCarried.end();
    std::printf("round trip: %s %s: %s\n", p.library.c_str(), key.second.c_str(),
                refused ? "refused by name, no control page holds it" : "programmed");
  }
}

// A burn under a memory number the part does not have writes nothing.
void ForeignMemories(Session& s, const Profile& p, const std::string& saved) {
  com::ComPtr<IMemory> fitting;
  Check(s.product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out()), "GetControllerMemoryEx");
  const std::vector<BYTE> before = FileBytes(saved);
  for (SHORT number : p.foreign) {
    const HRESULT hr = s.programmer->Burn(fLeft, number, fitting.Get(), VARIANT_TRUE);
    const std::string text = com::TakeErrorDescription();
    Expect(FAILED(hr), "a burn to memory " + std::to_string(number) + " succeeded");
    Expect(text == "Requests in the control word must have absolute addresses.",
           "a burn to memory " + std::to_string(number) + " fails with: " + text);
  }
  Expect(FileBytes(saved) == before, "a refused burn changed the processor");
}

Table FirstRun(const Profile& p, const std::string& work) {
  Session s = Connect("KwoHiPro", p.product);
  Table expected = ReadEverything(s, p);
  ControllerValues(s, p, expected);

  // Memory 0 as read, memory 1 with every parameter a step away; each burned
  // to its own number, which the later memories do not share.
  Table first = ReadMemory(s, fResistor, 0, "mem0");
  com::ComPtr<IParameters> internal = Set(s, "int");
  for (SHORT m = 0; m < 2; ++m) {
    for (const auto& [key, value] : first) {
      com::ComPtr<IParameter> param = Parameter(internal.Get(), key.second);
      Check(param->put_Value(value), "Value");
      const bool kept = m == 0 || key.second.starts_with("CF") ||
                        std::find(p.notStepped.begin(), p.notStepped.end(), key.second) != p.notStepped.end();
      expected[{"mem" + std::to_string(m), key.second}] = kept ? value : StepAway(param.Get());
    }
    com::ComPtr<IMemory> fitting;
    Check(s.product->GetControllerMemoryEx(fROM, fResistor, nullptr, fitting.Out()), "GetControllerMemoryEx");
    Check(s.programmer->Burn(fLeft, m, fitting.Get(), VARIANT_TRUE), "Burn of memory " + std::to_string(m));
  }
  ForeignMemories(s, p, work + "/processor.txt");
  internal.Reset();
  Release(s, kServers);
  return expected;
}

void SecondRun(const Profile& p, const Table& expected) {
  Session s = Connect("KwoHiPro", p.product);
  const Table got = ReadEverything(s, p);
  Table want = expected;
  // Memories 2 and 3 were not burned: whatever the first run read of them.
  Compare(got, want, p.library + " after the restart");
  Release(s, kServers);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: library_round_trip TOOLKIT_DIR LIBRARY PROCESSOR WORK [--reread EXPECTED|--limits]\n");
    return 2;
  }
  const std::string toolkit = argv[1], library = argv[2], processor = argv[3], work = argv[4];
  const std::string mode = argc > 5 ? argv[5] : "";
  return Guarded([&] {
    const Profile& p = ProfileOf(library);
    if (mode == "--reread") {
      SecondRun(p, LoadTable(argv[6]));
      std::printf("round trip: %s reads back what was burned\n", library.c_str());
      return 0;
    }
    fs::create_directories(work);
    Setup(toolkit, kServers, processor, work);
    if (mode == "--limits") {
      Session s = Connect("KwoHiPro", p.product);
      ReadEverything(s, p);
      Release(s, kServers);
      std::printf("round trip: %s reads every value inside its limits\n", library.c_str());
      return 0;
    }
    const Table expected = FirstRun(p, work);
    const std::string expectedPath = work + "/expected_table.txt";
    SaveTable(expectedPath, expected);
    const std::string saved = work + "/processor.txt";
    setenv("QEL_SIMULATED_LEFT", saved.c_str(), 1);
    setenv("QEL_SIMULATED_LEFT_SAVE", (work + "/processor_after_restart.txt").c_str(), 1);
    Expect(Run({argv[0], toolkit, library, saved, work, "--reread", expectedPath}) == 0, "the second run failed");
    std::printf("round trip: %s passed\n", library.c_str());
    return 0;
  });
}
