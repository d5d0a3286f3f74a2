// The toolkit as one system with the HX850 libraries, VeltaroLibrary2 and
// orvia_1, driven as the fitting program drives it: only the component
// runtime and the toolkit's interfaces are linked.
//
//   variants_e2e TOOLKIT_DIR LIBRARY PROCESSOR TABLE WORK
//     registers the core, the HI-PRO component and the four libraries into a
//     registry under WORK, reads the processor described by PROCESSOR through
//     the library LIBRARY ("VeltaroLibrary1", "orvia2_q860LE",
//     "VeltaroLibrary2" or "orvia_1"), checks its values and device reads
//     against TABLE, changes one band gain and one controller setting (orvia_1:
//     two gains, burned as the current memory, then muting and the tone),
//     burns the changed pages and runs itself again on the processor file the
//     burn left.
//   variants_e2e TOOLKIT_DIR LIBRARY PROCESSOR TABLE WORK --reread
//     that second run: read and compare only.
//   variants_e2e TOOLKIT_DIR LIBRARY BLANK - WORK --write-fixture DATA_DIR
//     burns the known fitting into the unfitted processor BLANK and writes
//     DATA_DIR/LIBRARY_left.txt and LIBRARY_table.txt (made once; checked in).
//     The unfitted processors: build/bin/kc155_blank 5744 (or 8604) FILE for
//     the HX850 libraries, data/VeltaroLibrary2_blank.txt for VeltaroLibrary2,
//     data/orvia_1_blank.txt for orvia_1.
#include "client_steps.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::vector<std::string> kServers = {"Qel.so",           "KwoHiPro.so",        "VeltaroLibrary1.so",
                                           "orvia2_q860LE.so", "VeltaroLibrary2.so", "orvia_1.so"};
constexpr char kProgrammer[] = "KwoHiPro";

struct Profile {
  std::string library;
  std::string product;        // empty: the first
  std::string alsoByName;     // a product that must also be found by its name
  std::string channelGain;    // the channel gains' name, without the channel
  int channels;               // how many channel gains the known fitting lowers
  std::string bandGain;       // the band gain step 4 changes
  std::string controller;     // the controller parameter step 4 changes (orvia_1: a second fitting one)
  SHORT controlNumber;        // the memory number of the control pages
  std::string fixtureSwitch;  // a controller setting the known fitting turns on; empty: none
  bool kc152;                 // the HX420 steps: no version or log reads, the current memory burned
};

const Profile kProfiles[] = {
    {"VeltaroLibrary1", "", "", "LLGAIN", 8, "2 kHz", "DigVCThresh", 4, "", false},
    {"orvia2_q860LE", "", "VeltaroOrvia2", "HLGAIN", 8, "2 kHz", "DigVCThresh", 4, "", false},
    {"VeltaroLibrary2", "Orvia_345", "Orvia2_3", "LLGAIN", 8, "2 kHz", "DigVCThresh", 0, "", false},
    {"orvia_1", "orvia_d", "", "HLGAIN", 4, "HLGAIN2", "EQ3Depth", 4, "MemChangeTone", true},
};

const Profile& ProfileOf(const std::string& library) {
  for (const Profile& p : kProfiles)
    if (p.library == library) return p;
  throw Failure{"no such library: " + library};
}

Session Open(const Profile& p) {
  Session s = Connect(kProgrammer, p.product);
  if (!p.alsoByName.empty()) {
    com::ComPtr<ICore> core = s.core;
    com::ComPtr<IProducts> products;
    Check(s.library->get_Products(products.Out()), "Products");
    com::Variant key = com::Variant::Str(com::FromUtf8(p.alsoByName));
    com::ComPtr<IProduct> other;
    Check(products->get_Item(&key, other.Out()), "product " + p.alsoByName);
  }
  return s;
}

Table ParameterRows(const Table& table) {
  Table out;
  for (const auto& [key, value] : table)
    if (key.first != "dev") out[key] = value;
  return out;
}

// Step 5's reads from the running processor, as rows of the table.
Table DeviceReads(Session& s) {
  Table rows;
  auto corsive = com::ComPtr<IProduct2>(s.product).As<ICorsiveProduct5>();
  auto utilities = com::ComPtr<IProduct2>(s.product).As<IProductWithUtilities>();
  Expect(corsive && utilities, "the product's device interfaces");
  INT major = 0, minor = 0;
  Check(corsive->ReadAlgVersion(s.programmer.Get(), fLeft, &major, &minor), "ReadAlgVersion");
  rows[{"dev", "AlgVersion"}] = major * 100 + minor;

  SAFEARRAY* levels = nullptr;
  Check(utilities->ReadLevelDetectorsSafe(s.programmer.Get(), fLeft, 32, &levels), "ReadLevelDetectorsSafe");
  LONG last = -1;
  SafeArrayGetUBound(levels, 1, &last);
  double* values = nullptr;
  SafeArrayAccessData(levels, reinterpret_cast<void**>(&values));
  for (LONG i = 0; i <= last; ++i) rows[{"dev", "Level" + std::to_string(i)}] = std::lround(values[i] * 1000.0);
  SafeArrayUnaccessData(levels);
  SafeArrayDestroy(levels);

  SAFEARRAY* log = nullptr;
  VARIANT_BOOL corrupted = VARIANT_FALSE;
  com::ComPtr<IDataLog> entries;
  Check(corsive->ReadLogSafe(s.programmer.Get(), fLeft, 4000, &log, &corrupted, entries.Out()), "ReadLogSafe");
  SafeArrayGetUBound(log, 1, &last);
  LONG* words = nullptr;
  SafeArrayAccessData(log, reinterpret_cast<void**>(&words));
  rows[{"dev", "LogWords"}] = last + 1;
  for (LONG i = 0; i <= last; ++i) rows[{"dev", "Log" + std::to_string(i)}] = words[i];
  SafeArrayUnaccessData(log);
  SafeArrayDestroy(log);
  rows[{"dev", "LogCorrupted"}] = corrupted ? 1 : 0;
  LONG count = 0;
  if (entries) Check(entries->get_Count(&count), "DataLog.Count");
  rows[{"dev", "LogEntries"}] = count;
  // Each entry as time, battery, memory, volume (tenths of a dB), level and EC.
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IDataLogEntry> entry;
    Check(entries->get_Item(i, entry.Out()), "DataLog.Item");
    auto entry2 = entry.As<IDataLogEntry2>();
    LONG time = 0, battery = 0, level = 0, ec = 0;
    INT memory = 0;
    double vc = 0;
    entry->get_TimeStamp(&time);
    entry->get_LogBattLevel(&battery);
    entry->get_LogMemory(&memory);
    entry->get_LogVC(&vc);
    entry->get_LogLEQ(&level);
    if (entry2) entry2->get_LogEC(&ec);
    const std::string prefix = "LogEntry" + std::to_string(i);
    rows[{"dev", prefix + ".Time"}] = time;
    rows[{"dev", prefix + ".Battery"}] = battery;
    rows[{"dev", prefix + ".Memory"}] = memory;
    rows[{"dev", prefix + ".VC"}] = std::lround(vc * 10.0);
    rows[{"dev", prefix + ".LEQ"}] = level;
    rows[{"dev", prefix + ".EC"}] = ec;
  }
  return rows;
}

Table ReadAll(Session& s, const Profile& p, com::ComPtr<IMemory>* fitting = nullptr,
              com::ComPtr<IMemory>* control = nullptr) {
  com::ComPtr<IMemory> f = Read(s, fResistor), c = Read(s, fControl, p.controlNumber);
  if (fitting) *fitting = f;
  if (control) *control = c;
  Table table = Values(s.product.Get());
  if (!p.kc152)
    for (const auto& row : DeviceReads(s)) table.insert(row);
  return table;
}

// A memory of the type laid out with an earlier image; the earlier image is kept.
com::ComPtr<IMemory> Layout(Session& s, MemoryConstants type, com::ComPtr<IMemory>& earlier) {
  IMemory* slot = earlier.Detach();
  com::ComPtr<IMemory> memory;
  const HRESULT hr = s.product->GetControllerMemoryEx(fROM, type, slot ? &slot : nullptr, memory.Out());
  earlier = com::ComPtr<IMemory>::Attach(slot);
  Check(hr, "GetControllerMemoryEx");
  return memory;
}

// The control memory's earlier image: what Init read keeps the part's identity.
com::ComPtr<IMemory> IdentityImage(Session& s) {
  IMemory* copy = nullptr;
  Check(com::ComPtr<IMemory>(s.control).As<IMemory2>()->Copy(VARIANT_TRUE, &copy), "Copy");
  return com::ComPtr<IMemory>::Attach(copy);
}

// The pages a change makes differ, and those the tracked memory writes.
void ExpectOnlyChangedPages(Session& s, MemoryConstants type, const std::map<LONG, std::vector<BYTE>>& before,
                            com::ComPtr<IMemory>& earlier, SHORT number) {
  com::ComPtr<IMemory> none;
  const auto after = Requests(Layout(s, type, none).Get());
  std::set<LONG> changed;
  for (const auto& [sub, data] : after)
    if (before.count(sub) == 0 || before.at(sub) != data) changed.insert(sub);
  Expect(!changed.empty(), "the change changes no page");
  com::ComPtr<IMemory> tracked = Layout(s, type, earlier);
  std::set<LONG> written;
  for (const auto& [sub, data] : Requests(tracked.Get())) {
    written.insert(sub);
    Expect(after.count(sub) && data == after.at(sub), "a tracked page is written with other data");
  }
  Expect(written == changed, std::string(type == fControl ? "control" : "fitting") + ": the tracked memory writes " +
                                 std::to_string(written.size()) + " pages, " + std::to_string(changed.size()) +
                                 " changed");
  Check(s.programmer->Burn(fLeft, number, tracked.Get(), VARIANT_TRUE), "Burn with verify");
}

LONG Step(IParameter* p) {
  LONG value = 0, min = 0;
  Check(p->get_Value(&value), "Value");
  Check(p->get_Min(&min), "Min");
  const LONG changed = value > min ? value - 1 : value + 1;
  Check(p->put_Value(changed), "Value");
  return changed;
}

// Steps 1 to 6 of the first run; returns the values the second must find.
Table FirstRun(const Profile& p, const Table& table) {
  Session s = Open(p);
  com::ComPtr<IMemory> since, control;
  const Table read = ReadAll(s, p, &since, &control);
  Compare(read, table, "after the read");
  const std::vector<double> before = Curve(s.product.Get());

  // Step 4: one band gain and one controller setting a step away. The read
  // memories laid out once give the earlier images of every page the device
  // now holds (a read leaves out pages that are not read back).
  Layout(s, fResistor, since);
  Layout(s, fControl, control);
  com::ComPtr<IMemory> none;
  const auto fittingBefore = Requests(Layout(s, fResistor, none).Get());
  const auto controlBefore = Requests(Layout(s, fControl, none).Get());
  com::ComPtr<IParameters> internal, external;
  Check(s.product->get_IntParameters(internal.Out()), "IntParameters");
  Check(s.product->get_ExtParameters(external.Out()), "ExtParameters");
  Table expected = table;
  expected[{"int", p.bandGain}] = Step(Parameter(internal.Get(), p.bandGain).Get());
  expected[{"ext", p.controller}] = Step(Parameter(external.Get(), p.controller).Get());
  ExpectOnlyChangedPages(s, fResistor, fittingBefore, since, 0);
  ExpectOnlyChangedPages(s, fControl, controlBefore, control, p.controlNumber);

  // Step 5.
  const std::vector<double> after = Curve(s.product.Get());
  double largest = 0;
  for (std::size_t i = 0; i < before.size(); ++i) largest = std::max(largest, std::fabs(after[i] - before[i]));
  Expect(largest > 0.1, "the system graph did not follow the band gain");
  Table device = DeviceReads(s);
  Table want;
  for (const auto& [key, value] : table)
    if (key.first == "dev") want[key] = value;
  Compare(device, want, "the device reads");
  std::printf("e2e: %s wrote the changed pages; the response moved by up to %.2f dB\n", p.library.c_str(), largest);

  // Step 6.
  internal.Reset();
  external.Reset();
  since.Reset();
  control.Reset();
  none.Reset();
  Release(s, kServers);
  return expected;
}

// The HX420 steps: the part and its library named, two gains changed and
// burned as the fitting program burns the current memory (to the store and
// the running registers), a kept image that then writes only the page the
// layer always adds, muting and the tone.
Table Kc152FirstRun(const Profile& p, const Table& table) {
  Session s = Open(p);
  Expect(s.controller == "KC152", "WhichChip named " + s.controller);
  com::BStr text;
  Check(s.library->get_Name(text.Out()), "Name");
  Expect(Utf8(text.Get()) == p.library, "the library is " + Utf8(text.Get()));
  Check(s.library->get_Version(text.Out()), "Version");
  Expect(Utf8(text.Get()) == "1.0.0.20 [2010-03-01 10:15:46]", "the library's version is " + Utf8(text.Get()));
  Check(s.product->get_Name(text.Out()), "product Name");
  Expect(Utf8(text.Get()) == p.product, "the product is " + Utf8(text.Get()));

  Compare(ReadAll(s, p), table, "after the read");
  const std::vector<double> before = Curve(s.product.Get());

  com::ComPtr<IParameters> internal;
  Check(s.product->get_IntParameters(internal.Out()), "IntParameters");
  Table expected = table;
  expected[{"int", p.bandGain}] = Step(Parameter(internal.Get(), p.bandGain).Get());
  expected[{"int", p.controller}] = Step(Parameter(internal.Get(), p.controller).Get());
  com::ComPtr<IMemory> current;
  Check(s.product->GetControllerMemoryEx(fROMandRegisters, fResistor, nullptr, current.Out()), "GetControllerMemoryEx");
  Check(s.programmer->Burn(fLeft, 0, current.Get(), VARIANT_TRUE), "Burn with verify");
  const std::vector<double> after = Curve(s.product.Get());
  double largest = 0;
  for (std::size_t i = 0; i < before.size(); ++i) largest = std::max(largest, std::fabs(after[i] - before[i]));
  Expect(largest > 0.1, "the system graph did not follow the gains");

  com::ComPtr<IMemory> image;
  Check(s.product->GetControllerMemoryEx(fROM, fResistor, nullptr, image.Out()), "GetControllerMemoryEx");
  const auto full = Requests(image.Get());
  IMemory* kept = nullptr;
  Check(com::ComPtr<IMemory>(image).As<IMemory2>()->Copy(VARIANT_TRUE, &kept), "Copy");
  com::ComPtr<IMemory> unchanged;
  const HRESULT hr = s.product->GetControllerMemoryEx(fROMandRegisters, fResistor, &kept, unchanged.Out());
  if (kept) kept->Release();
  Check(hr, "GetControllerMemoryEx with the kept image");
  const auto written = Requests(unchanged.Get());
  Expect(written.size() == 1, "an unchanged fitting writes " + std::to_string(written.size()) + " requests");
  const auto& [sub, data] = *written.begin();
  Expect(data.size() == 64 && full.count(sub) && full.at(sub) == data,
         "an unchanged fitting writes another page than the added one");

  auto binel = com::ComPtr<IProduct2>(s.product).As<IBinelProduct>();
  auto utilities = com::ComPtr<IProduct2>(s.product).As<IProductWithUtilities>();
  Expect(binel && utilities, "the product's muting and tone interfaces");
  Check(binel->Mute(s.programmer.Get(), fLeft, VARIANT_TRUE), "Mute");
  Check(binel->Mute(s.programmer.Get(), fLeft, VARIANT_FALSE), "Mute off");
  Check(utilities->EnableToneGenerator(s.programmer.Get(), fLeft, VARIANT_TRUE), "EnableToneGenerator");
  Check(utilities->EnableToneGenerator(s.programmer.Get(), fLeft, VARIANT_FALSE), "EnableToneGenerator off");

  Compare(ReadAll(s, p), expected, "after the burn");
  std::printf("e2e: %s burned the current memory; the response moved by up to %.2f dB\n", p.library.c_str(), largest);
  internal.Reset();
  current.Reset();
  image.Reset();
  unchanged.Reset();
  binel.Reset();
  utilities.Reset();
  Release(s, kServers);
  return expected;
}

void SecondRun(const Profile& p, const Table& expected) {
  Session s = Open(p);
  Compare(ReadAll(s, p), expected, "after the restart");
  Release(s, kServers);
}

// The known fitting: channel gains falling by one step a channel, burned and
// read until writing what was read changes nothing (a read gives the record's
// defaults to what no page carries).
void WriteFixture(const Profile& p, const std::string& work, const std::string& data) {
  Session s = Open(p);
  com::ComPtr<IParameters> internal;
  Check(s.product->get_IntParameters(internal.Out()), "IntParameters");
  for (int k = 1; k <= p.channels; ++k) {
    auto gain = Parameter(internal.Get(), p.channelGain + std::to_string(k));
    LONG value = 0;
    Check(gain->get_Value(&value), "Value");
    Check(gain->put_Value(value - k), "Value");
  }
  if (!p.fixtureSwitch.empty()) {
    com::ComPtr<IParameters> external;
    Check(s.product->get_ExtParameters(external.Out()), "ExtParameters");
    Check(Parameter(external.Get(), p.fixtureSwitch)->put_Value(1), "Value");
  }
  Table read;
  for (int pass = 0; pass < 4; ++pass) {
    const Table written = Values(s.product.Get());
    com::ComPtr<IMemory> none, identity = IdentityImage(s);
    Check(s.programmer->Burn(fLeft, 0, Layout(s, fResistor, none).Get(), VARIANT_TRUE), "Burn");
    Check(s.programmer->Burn(fLeft, p.controlNumber, Layout(s, fControl, identity).Get(), VARIANT_TRUE), "Burn");
    read = ReadAll(s, p);
    if (ParameterRows(read) == written) break;
    Expect(pass < 3, "the fitting does not settle");
  }
  SaveTable(data + "/" + p.library + "_table.txt", read);
  internal.Reset();
  Release(s, kServers);
  fs::copy_file(work + "/processor.txt", data + "/" + p.library + "_left.txt", fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: variants_e2e TOOLKIT_DIR LIBRARY PROCESSOR TABLE WORK [--reread|--write-fixture DIR]\n");
    return 2;
  }
  const std::string toolkit = argv[1], library = argv[2], processor = argv[3], table = argv[4], work = argv[5];
  const std::string mode = argc > 6 ? argv[6] : "";
  return Guarded([&] {
    const Profile& p = ProfileOf(library);
    fs::create_directories(work);
    if (mode == "--write-fixture") {
      Expect(argc == 8, "--write-fixture needs the data folder");
      Setup(toolkit, kServers, processor, work);
      WriteFixture(p, work, argv[7]);
      return 0;
    }
    if (mode == "--reread") {
      SecondRun(p, LoadTable(table));
      std::printf("e2e: %s read the changed fitting back after the restart\n", library.c_str());
      return 0;
    }
    Setup(toolkit, kServers, processor, work);
    const Table expected = p.kc152 ? Kc152FirstRun(p, LoadTable(table)) : FirstRun(p, LoadTable(table));
    RunAgain(argv[0], toolkit, library, work, expected);
    return 0;
  });
}
