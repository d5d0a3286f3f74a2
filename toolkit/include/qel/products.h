// The product interfaces: what a product library's product answers once the
// fitting program has identified the processor. The dual chain IProduct ..
// IProductWithUtilities5 carries parameters, memories and graphs; the custom
// chains carry the device utilities of each platform family.
#pragma once

#include "com/com.h"
#include "qel/core.h"
#include "qel/datalog.h"
#include "qel/graphs.h"
#include "qel/memory.h"
#include "qel/parameters.h"
#include "qel/paramgroups.h"
#include "qel/programmers.h"
#include "qel/typelib.h"

// Declares what a fitting program calls on a product. One chain of dual interfaces carries
// parameters, memories and graphs, while the device utilities of the platform families sit in
// separate chains built on IUnknown. A memory leaves the product through get_ControllerMemory,
// GetFull or GetControllerMemoryEx and returns through put_ControllerMemory or
// SetControllerMemoryEx. Calls that reach a processor take the programmer and the ear as arguments
// each time. Many array calls come in pairs: a raw-pointer form with explicit counts, and a Safe
// form with SAFEARRAYs.
struct IProduct : IDispatch {
  static constexpr GUID kIID = com::Guid("{E3A98CA2-C38C-11D3-B7A1-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Title(BSTR* rval) = 0;
  // IntParameters and ExtParameters are two collections of the same type, so the compiler will not
  // notice a mix-up: an index or name that is valid in one says nothing about the other.
  virtual HRESULT get_IntParameters(IParameters** rval) = 0;
  virtual HRESULT get_ExtParameters(IParameters** rval) = 0;
  // The program memory for the non-volatile image (fROM), without tracking.
  virtual HRESULT get_ControllerMemory(IMemory** rval) = 0;
  virtual HRESULT put_ControllerMemory(IMemory* value) = 0;
  virtual HRESULT get_ControllerInfo(IControllerInfo** rval) = 0;
  virtual HRESULT get_Graphs(IGraphs** rval) = 0;
  virtual HRESULT get_Hybrid(BSTR* rval) = 0;
  virtual HRESULT get_IsAcoustic(VARIANT_BOOL* rval) = 0;
  virtual HRESULT get_HasWDRC(VARIANT_BOOL* rval) = 0;
  virtual HRESULT get_MaxOutput(DOUBLE* rval) = 0;
};

// IProducts::get_Item returns an IProduct, so this interface and the later ones are reached by
// QueryInterface. A product that does not implement one answers E_NOINTERFACE, and callers should
// be ready for that.
struct IProduct2 : IProduct {
  static constexpr GUID kIID = com::Guid("{DD42659B-3ADC-4E35-A1C3-CBE04E85094A}");
  using Base = IProduct;
  // A memory of read requests covering every page of that type. Through
  // IDispatch Type is optional (default fResistor).
  virtual HRESULT GetFull(MemoryConstants Type, IMemory** rval) = 0;
  // since: in/out; a memory read or written before, so that only the pages
  // that changed since then are written.
  virtual HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                        IMemory** rval) = 0;
  // No location or type is passed here, unlike in GetControllerMemoryEx. The type can be read from
  // the memory itself through IMemory::get_Type, whereas neither IMemory nor IMemory2 has a member
  // for the location.
  virtual HRESULT SetControllerMemoryEx(IMemory* mem) = 0;
  virtual HRESULT get_MaxGain(DOUBLE* rval) = 0;
  virtual HRESULT get_ParamGroups(IParamGroups** rval) = 0;
  virtual HRESULT get_ChannelHeadings(ITextList** rval) = 0;
  virtual HRESULT get_NumChannels(LONG* rval) = 0;
  virtual HRESULT get_ParameterMap(BSTR* rval) = 0;
};

// The first two utilities work on a processor and so take a programmer and an ear. The scratch
// methods take neither: they turn bytes into a memory and a memory back into bytes, and moving
// that memory to or from a processor is a separate step.
struct IProductWithUtilities : IProduct2 {
  static constexpr GUID kIID = com::Guid("{CED60097-1CFB-4717-A39B-985D8B34FB02}");
  using Base = IProduct2;
  virtual HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) = 0;
  // The caller allocates data with room for Max doubles before the call and then uses just the
  // first actual of them. In the Safe form the returned array's bounds carry the count.
  virtual HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG Max, DOUBLE* data, LONG* actual) = 0;
  virtual HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) = 0;
  virtual HRESULT InitScratch(LONG length) = 0;
  // Returns an ordinary IMemory, the type MemoryToScratchArray takes for the way back. The caller
  // holds a reference and must release it.
  virtual HRESULT ScratchArrayToMemory(LONG n, BYTE* data, IMemory** rval) = 0;
  virtual HRESULT MemoryToScratchArray(IMemory* mem, LONG Max, BYTE* data, LONG* actual) = 0;
  // Through IDispatch n is optional (default -1: the array's length).
  virtual HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** rval) = 0;
  virtual HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG Max, SAFEARRAY** data) = 0;
};

struct IProductWithUtilities2 : IProductWithUtilities {
  static constexpr GUID kIID = com::Guid("{522F7252-B375-488A-8FA3-172BAE65CBFE}");
  using Base = IProductWithUtilities;
  virtual HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* Value) = 0;
};

// Set the frequencies before IGraph2::CalcPointByFreqIndex is used, since its freqindex has a
// meaning only within this list. After a new list is set, an index kept from the previous one may
// stand for another frequency.
struct IProductWithUtilities3 : IProductWithUtilities2 {
  static constexpr GUID kIID = com::Guid("{E0050FDB-F032-4A44-8EDB-D94486483A43}");
  using Base = IProductWithUtilities2;
  // The frequencies CalcPointByFreqIndex refers to.
  virtual HRESULT SetGraphFrequencies(LONG n, DOUBLE* data) = 0;
  // Through IDispatch n is optional (default -1: the array's length).
  virtual HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) = 0;
};

// Each step of this chain appends its methods after those it inherits, so the slots of the earlier
// interfaces stay put and a caller of IProduct can use the same object unchanged.
struct IProductWithUtilities4 : IProductWithUtilities3 {
  static constexpr GUID kIID = com::Guid("{42F4AF95-F505-493B-9B35-7656C2556E88}");
  using Base = IProductWithUtilities3;
  virtual HRESULT get_MemoryMapCompatibility(INT* rval) = 0;
  virtual HRESULT put_MemoryMapCompatibility(INT value) = 0;
};

struct IProductWithUtilities5 : IProductWithUtilities4 {
  static constexpr GUID kIID = com::Guid("{FB594767-95B1-4A53-9889-CF4C6B1FFAE1}");
  using Base = IProductWithUtilities4;
  // An Automation client sees the enumeration as a plain integer, so a value outside
  // InputTypeConstants can arrive in the setter.
  virtual HRESULT get_SourceInputType(InputTypeConstants* rval) = 0;
  virtual HRESULT put_SourceInputType(InputTypeConstants value) = 0;
};

// The products of a library, by position or by name.
struct IProducts : IDispatch {
  static constexpr GUID kIID = com::Guid("{E3A98CA5-C38C-11D3-B7A1-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // index: a position (VT_I2, VT_I4, VT_R4, VT_R8, by value or by reference) or a name (VT_BSTR).
  virtual HRESULT get_Item(VARIANT* index, IProduct** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

// Utilities of the Corsive platform family (custom chain).
struct ICorsiveProduct : IUnknown {
  // This chain derives from IUnknown and has no dispatch tables, so a client that calls by name
  // through IDispatch cannot reach it. Its Safe methods serve clients that call through the table
  // of methods but keep their arrays as SAFEARRAYs.
  static constexpr GUID kIID = com::Guid("{5F7BC410-7747-43DA-BA23-A15950870795}");
  using Base = IUnknown;
  virtual HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) = 0;
  virtual HRESULT ReadAlgVersion(IProgrammer2* prg, EarConstants ear, INT* major, INT* minor) = 0;
  // HybridVal and SampFreqIndex name no device, so they are asked of the product alone. ReadMemNo
  // is also spelled as a property but needs a programmer and an ear.
  virtual HRESULT get_HybridVal(INT* rval) = 0;
  virtual HRESULT get_SampFreqIndex(INT* rval) = 0;
  virtual HRESULT get_ReadMemNo(IProgrammer2* prg, EarConstants ear, INT* rval) = 0;
};

// Check the HRESULT before the result of IsFeatureCompatible: VARIANT_FALSE is an answer about the
// processor, while a failed call gives no answer at all.
struct ICorsiveProduct2 : ICorsiveProduct {
  static constexpr GUID kIID = com::Guid("{3EDA65C4-1828-4A00-BD28-F2FF98A42F19}");
  using Base = ICorsiveProduct;
  // Whether the processor's chip version carries the feature (0 to 4).
  virtual HRESULT IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) = 0;
};

struct ICorsiveProduct3 : ICorsiveProduct2 {
  static constexpr GUID kIID = com::Guid("{527E6A4F-F1F1-45CE-A57D-46A6E60E5073}");
  using Base = ICorsiveProduct2;
  // Neither privacy method has an argument for the code itself: the caller gets just an HRESULT
  // from the read and cannot choose the code in the burn call.
  virtual HRESULT ReadPrivacyCode(IProgrammer2* prg, EarConstants ear) = 0;
  virtual HRESULT BurnPrivacyCode(IProgrammer2* prg, EarConstants ear) = 0;
};

struct ICorsiveProduct4 : ICorsiveProduct3 {
  static constexpr GUID kIID = com::Guid("{D073F1E4-1A5E-44CE-926C-F87DB9BE9F0B}");
  using Base = ICorsiveProduct3;
  // One method serves both directions, chosen by enabled, so a caller that turns the freeze on
  // needs a second call with VARIANT_FALSE to end it.
  virtual HRESULT EnableADMFreeze(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) = 0;
  virtual HRESULT SetLivePolarPlotParams(IProgrammer2* prg, EarConstants ear) = 0;
};

struct ICorsiveProduct5 : ICorsiveProduct4 {
  static constexpr GUID kIID = com::Guid("{AB781E17-F584-4D8C-89DD-F966D250088E}");
  using Base = ICorsiveProduct4;
  // Max and actual belong to memcount, which is an array the caller provides. Corruption is
  // reported in corruptionerror, apart from the HRESULT, so check both before relying on log.
  virtual HRESULT ReadLog(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* memcount, LONG* actual,
                          VARIANT_BOOL* corruptionerror, IDataLog** log) = 0;
  // The single SAFEARRAY data stands in for memcount and actual of ReadLog, since its bounds give
  // the count.
  virtual HRESULT ReadLogSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data,
                              VARIANT_BOOL* corruptionerror, IDataLog** log) = 0;
  // Addresses the log of the processor through prg. IDataLog::Clear has no programmer and concerns
  // the collection in the caller's hands.
  virtual HRESULT ResetLog(IProgrammer2* prg, EarConstants ear) = 0;
  virtual HRESULT StimulateNoise(IProgrammer2* prg, EarConstants ear, INT centrefreq, INT noiselevel, INT duration) = 0;
  // centrefreq and noiselevel are parallel arrays of n elements, and duration is one value for the
  // whole call. With n = 2, centrefreq[0] goes with noiselevel[0] and centrefreq[1] with
  // noiselevel[1], so neither array may be shorter than n.
  virtual HRESULT StimulateNoiseMultiple(IProgrammer2* prg, EarConstants ear, LONG n, INT* centrefreq, INT* noiselevel,
                                         INT duration) = 0;
  // n: -1 takes the arrays' length.
  virtual HRESULT StimulateNoiseMultipleSafe(IProgrammer2* prg, EarConstants ear, SAFEARRAY** centrefreq,
                                             SAFEARRAY** noiselevel, INT duration, LONG n) = 0;
  // The caller frees the returned string with SysFreeString.
  virtual HRESULT ReadFirmwareID(IProgrammer2* prg, EarConstants ear, BSTR* fwid) = 0;
};

struct ICorsiveProduct6 : ICorsiveProduct5 {
  static constexpr GUID kIID = com::Guid("{3166FDF0-FA83-47AD-A629-89F80189C8F0}");
  using Base = ICorsiveProduct5;
  // The caller provides fbpath with room for Max LONG values; delay is an input passed by value,
  // not part of the result.
  virtual HRESULT ReadFBPath(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, LONG* fbpath, LONG* actual) = 0;
  virtual HRESULT ReadFBPathSafe(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, SAFEARRAY** data) = 0;
};

struct ICorsiveProduct7 : ICorsiveProduct6 {
  static constexpr GUID kIID = com::Guid("{2344DDDE-30ED-4341-8106-E3ECC522D458}");
  using Base = ICorsiveProduct6;
  // SetLogLength and GetLogLength take no programmer, so the length belongs to the product object
  // and setting it is not by itself addressed to a processor.
  virtual HRESULT SetLogLength(LONG loglength) = 0;
  virtual HRESULT GetLogLength(LONG* loglength) = 0;
  // freq, amp, starttime, endtime and decay are parallel arrays that share Max and actual, so each
  // one needs room for Max elements. With Max = 8 that means 8 doubles in freq and 8 LONG values
  // in each of the other four. isfaded and totalduration are single values for the whole
  // indicator.
  virtual HRESULT GetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq,
                               LONG* amp, LONG* starttime, LONG* endtime, LONG* decay, LONG* actual,
                               VARIANT_BOOL* isfaded, INT* totalduration) = 0;
  // Five SAFEARRAYs replace the five raw arrays, and actual disappears because each array has its
  // own bounds. isfaded and totalduration stay plain pointers to one value.
  virtual HRESULT GetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                                   SAFEARRAY** amp, SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay,
                                   VARIANT_BOOL* isfaded, INT* totalduration) = 0;
  // amp, starttime, endtime and decay are INT arrays here but LONG arrays in GetIndicator. Both
  // types are 32 bits wide on Windows, yet C++ treats the pointers as different, so arrays that
  // were read must be converted before they are passed back. Each of the five arrays must hold n
  // elements.
  virtual HRESULT SetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT* amp,
                               INT* starttime, INT* endtime, INT* decay, VARIANT_BOOL isfaded, INT totalduration) = 0;
  // n: -1 takes the arrays' length.
  virtual HRESULT SetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq,
                                   SAFEARRAY** amp, SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay,
                                   VARIANT_BOOL isfaded, INT totalduration, LONG n) = 0;
  // Just the index is passed, so the tones themselves come from what is already defined for that
  // indicator and not from this call.
  virtual HRESULT PlayIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex) = 0;
  virtual HRESULT FadeOutAudio(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablefadeout) = 0;
};

struct ICorsiveProduct8 : ICorsiveProduct7 {
  static constexpr GUID kIID = com::Guid("{6995AF99-2E06-48A2-BCFA-A72B36D4ADD6}");
  using Base = ICorsiveProduct7;
  // Type is a bare INT, so the compiler accepts any number. Without a programmer argument, the
  // choice concerns the product's own graphs.
  virtual HRESULT SetiAmbitGraphType(INT Type) = 0;
};

struct ICorsiveProduct9 : ICorsiveProduct8 {
  static constexpr GUID kIID = com::Guid("{AFE9576E-C22D-499D-A479-1D4F4F2BBB45}");
  using Base = ICorsiveProduct8;
  // The flag is inverted: VARIANT_TRUE switches the adjustments off and VARIANT_FALSE lets them
  // apply.
  virtual HRESULT DisableVCCalibrationAdjustments(VARIANT_BOOL disabled) = 0;
};

// Trimmers, look-up tables, parameter spaces and indicators of the Tempra
// platform family (custom chain).
struct ITempraProduct : IUnknown {
  // The methods fall into two groups by their arguments. Those without a programmer, such as
  // InitializeLUTs and GetLUTDefinitions, work on tables held on the product's side; those with a
  // programmer and an ear address a processor. Like the other family chains this one has no
  // dispatch table.
  static constexpr GUID kIID = com::Guid("{972D1661-2C4C-46CD-9802-8AEA037327CF}");
  using Base = IUnknown;
  virtual HRESULT InTrimmerMode(VARIANT_BOOL* rval) = 0;
  // Takes no memory number, while AddLUTs names one memory for each call, so covering several
  // memories takes several AddLUTs calls.
  virtual HRESULT InitializeLUTs() = 0;
  virtual HRESULT AddLUTs(SHORT memno) = 0;
  // With verify set, the check is asked for in the same call; VerifyTrimmerAssignments asks for
  // the check alone. Neither has a result argument, so the outcome is in the HRESULT.
  virtual HRESULT ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) = 0;
  virtual HRESULT VerifyTrimmerAssignments(IProgrammer2* prg, EarConstants ear) = 0;
  virtual HRESULT GetLUTDefinitions(LONG Max, LONG* data, LONG* actual) = 0;
  virtual HRESULT GetLUTDefinitionsSafe(LONG Max, SAFEARRAY** data) = 0;
  // Separate from the table definitions of GetLUTDefinitions, with its own Max and actual;
  // SetExistingTableDefinitions needs both arrays.
  virtual HRESULT GetTrimmerDefinitions(LONG Max, LONG* data, LONG* actual) = 0;
  virtual HRESULT GetTrimmerDefinitionsSafe(LONG Max, SAFEARRAY** data) = 0;
  virtual HRESULT IsConfigured(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) = 0;
  virtual HRESULT EnableMMI(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL EnableMMI) = 0;
  virtual HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* data, LONG* actual) = 0;
  virtual HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) = 0;
  // No argument receives the assignments, so this call returns just an HRESULT; ReadTrimmerLevels,
  // by contrast, fills an array of the caller's.
  virtual HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readvalues) = 0;
  virtual HRESULT ResetDevice(IProgrammer2* prg, EarConstants ear) = 0;
  // The amplitude comes first and the frequency second. Both are DOUBLE, so swapped arguments
  // compile without complaint. The tone is switched on and off separately, by
  // IProductWithUtilities::EnableToneGenerator, which does take a programmer.
  virtual HRESULT SetupToneGenerator(DOUBLE amp, DOUBLE freq) = 0;
  virtual HRESULT CalculateTableUpdates(IProgrammer2* prg, EarConstants ear) = 0;
  virtual HRESULT MoveParameterSpace(IProgrammer2* prg, EarConstants ear, SHORT space) = 0;
  // Gives three counts in one call, so a caller can see the current space and the changes that
  // remain before it asks MoveParameterSpace for another.
  virtual HRESULT GetParameterSpaceStatus(IProgrammer2* prg, EarConstants ear, SHORT* num_spaces, SHORT* current_space,
                                          SHORT* num_changes_remaining) = 0;
  // Takes in one call the two LONG arrays that GetLUTDefinitions and GetTrimmerDefinitions fill,
  // each with its own count. If those calls reported actual as 12 and 4, lut_n is 12 and trimmer_n
  // is 4. The Safe form orders its arguments differently: both arrays first, then both counts.
  virtual HRESULT SetExistingTableDefinitions(LONG lut_n, LONG* lut_data, LONG trimmer_n, LONG* trimmer_data) = 0;
  // A count of -1 takes that array's length.
  virtual HRESULT SetExistingTableDefinitionsSafe(SAFEARRAY** lut_data, SAFEARRAY** trimmer_data, LONG lut_n,
                                                  LONG trimmer_n) = 0;
  virtual HRESULT ClearTrimmerAssignments(IProgrammer2* prg, EarConstants ear) = 0;
  // No value is passed, so the caller cannot choose the gain here; ClearMaximumWDRCGain is the
  // counterpart.
  virtual HRESULT SetMaximumWDRCGain() = 0;
  virtual HRESULT ClearMaximumWDRCGain() = 0;
  virtual HRESULT IsParameterSpaceBlank(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) = 0;
  // Unlike EnableMMI this has no flag, and the interface has no matching call to disable the
  // writes again.
  virtual HRESULT EnableOTPWrites(IProgrammer2* prg, EarConstants ear) = 0;
};

struct ITempraProduct2 : ITempraProduct {
  static constexpr GUID kIID = com::Guid("{A10DFC3E-5974-4BD4-A8DD-F0FC1858C03A}");
  using Base = ITempraProduct;
  // amp points to one INT for the whole indicator and not to an array: the Safe form keeps it an
  // INT pointer, and SetIndicator2 takes it by value. freq, tonelength and silencelength are the
  // parallel arrays and each need room for Max elements.
  virtual HRESULT GetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq,
                                INT* amp, LONG* tonelength, LONG* silencelength, LONG* actual) = 0;
  virtual HRESULT GetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                                    INT* amp, SAFEARRAY** tonelength, SAFEARRAY** silencelength) = 0;
  // tonelength and silencelength are INT arrays here, while GetIndicator2 fills LONG arrays, so
  // values read there must be converted before they are written back. Each array must hold n
  // elements.
  virtual HRESULT SetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT amp,
                                INT* tonelength, INT* silencelength) = 0;
  // n: -1 takes the arrays' length.
  virtual HRESULT SetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq, INT amp,
                                    SAFEARRAY** tonelength, SAFEARRAY** silencelength, LONG n) = 0;
};

struct ITempraProduct3 : ITempraProduct2 {
  static constexpr GUID kIID = com::Guid("{BA9F055C-1275-40D1-A597-3F6855382735}");
  using Base = ITempraProduct2;
  // The level is a LONG, where IProductWithUtilities2::ReadVCLevel gives a DOUBLE, so the two are
  // not interchangeable.
  virtual HRESULT ReadDVCLevel(IProgrammer2* prg, EarConstants ear, LONG* Value) = 0;
  // The level is passed by pointer even for a write, so the caller needs a variable and should not
  // count on it being unchanged afterwards.
  virtual HRESULT WriteDVCLevel(IProgrammer2* prg, EarConstants ear, LONG* Value) = 0;
};

struct IOrselProduct : IUnknown {
  static constexpr GUID kIID = com::Guid("{7A96C092-52EE-4791-9C2C-C125D2FAAE26}");
  using Base = IUnknown;
  // The version is one INT, not the major and minor pair that ICorsiveProduct::ReadAlgVersion
  // returns.
  virtual HRESULT ReadSWIntVersion(IProgrammer2* prg, EarConstants ear, INT* swintversion) = 0;
};

// Muting of the oldest platform family.
struct IBinelProduct : IUnknown {
  static constexpr GUID kIID = com::Guid("{CCF2CC84-84C0-41F0-A3F7-271213492E94}");
  using Base = IUnknown;
  // The signature equals that of ICorsiveProduct::Mute, but the two interfaces are unrelated and
  // have different ids. Code that mutes products of both families must ask for each interface in
  // turn.
  virtual HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) = 0;
};

// These names are references to the kIID members and not copies, so an id is written in one place
// and both spellings give the same object.
inline constexpr const GUID& IID_IProduct = IProduct::kIID;
inline constexpr const GUID& IID_IProduct2 = IProduct2::kIID;
inline constexpr const GUID& IID_IProductWithUtilities = IProductWithUtilities::kIID;
inline constexpr const GUID& IID_IProductWithUtilities2 = IProductWithUtilities2::kIID;
inline constexpr const GUID& IID_IProductWithUtilities3 = IProductWithUtilities3::kIID;
inline constexpr const GUID& IID_IProductWithUtilities4 = IProductWithUtilities4::kIID;
inline constexpr const GUID& IID_IProductWithUtilities5 = IProductWithUtilities5::kIID;
inline constexpr const GUID& IID_IProducts = IProducts::kIID;
inline constexpr const GUID& IID_ICorsiveProduct = ICorsiveProduct::kIID;
inline constexpr const GUID& IID_ICorsiveProduct2 = ICorsiveProduct2::kIID;
inline constexpr const GUID& IID_ICorsiveProduct3 = ICorsiveProduct3::kIID;
inline constexpr const GUID& IID_ICorsiveProduct4 = ICorsiveProduct4::kIID;
inline constexpr const GUID& IID_ICorsiveProduct5 = ICorsiveProduct5::kIID;
inline constexpr const GUID& IID_ICorsiveProduct6 = ICorsiveProduct6::kIID;
inline constexpr const GUID& IID_ICorsiveProduct7 = ICorsiveProduct7::kIID;
inline constexpr const GUID& IID_ICorsiveProduct8 = ICorsiveProduct8::kIID;
inline constexpr const GUID& IID_ICorsiveProduct9 = ICorsiveProduct9::kIID;
inline constexpr const GUID& IID_ITempraProduct = ITempraProduct::kIID;
inline constexpr const GUID& IID_ITempraProduct2 = ITempraProduct2::kIID;
inline constexpr const GUID& IID_ITempraProduct3 = ITempraProduct3::kIID;
inline constexpr const GUID& IID_IOrselProduct = IOrselProduct::kIID;
inline constexpr const GUID& IID_IBinelProduct = IBinelProduct::kIID;

// The high half of an id rises by one for each step of derivation, from 0x6002 in IProduct to
// 0x6008 in IProductWithUtilities5, so ids stay distinct along the chain; the low half is the
// slot. ReadLevelDetectors holds slot 1 without being listed, so ReadLevelDetectorsSafe has
// 0x60040002. InOut<2> on GetControllerMemoryEx counts arguments from 0: location is 0, Type is 1
// and since is 2. Changing the order of its arguments means changing that number too.
COM_DISPATCH_TABLE(IProduct, com::DispGet<&IProduct::get_Name>(u"Name", 0),
                   com::DispGet<&IProduct::get_Title>(u"Title", 0x60020001),
                   com::DispGet<&IProduct::get_IntParameters>(u"IntParameters", 0x60020002),
                   com::DispGet<&IProduct::get_ExtParameters>(u"ExtParameters", 0x60020003),
                   com::DispGet<&IProduct::get_ControllerMemory>(u"ControllerMemory", 0x60020004),
                   com::DispPut<&IProduct::put_ControllerMemory>(u"ControllerMemory", 0x60020004),
                   com::DispGet<&IProduct::get_ControllerInfo>(u"ControllerInfo", 0x60020006),
                   com::DispGet<&IProduct::get_Graphs>(u"Graphs", 0x60020007),
                   com::DispGet<&IProduct::get_Hybrid>(u"Hybrid", 0x60020008),
                   com::DispGet<&IProduct::get_IsAcoustic>(u"IsAcoustic", 0x60020009),
                   com::DispGet<&IProduct::get_HasWDRC>(u"HasWDRC", 0x6002000A),
                   com::DispGet<&IProduct::get_MaxOutput>(u"MaxOutput", 0x6002000B))
COM_DISPATCH_TABLE(IProduct2, com::DispMethod<&IProduct2::GetFull, com::Defaults<fResistor>>(u"GetFull", 0x60030000),
                   com::DispMethod<&IProduct2::GetControllerMemoryEx, com::InOut<2>>(u"GetControllerMemoryEx",
                                                                                     0x60030001),
                   com::DispMethod<&IProduct2::SetControllerMemoryEx>(u"SetControllerMemoryEx", 0x60030002),
                   com::DispGet<&IProduct2::get_MaxGain>(u"MaxGain", 0x60030003),
                   com::DispGet<&IProduct2::get_ParamGroups>(u"ParamGroups", 0x60030004),
                   com::DispGet<&IProduct2::get_ChannelHeadings>(u"ChannelHeadings", 0x60030005),
                   com::DispGet<&IProduct2::get_NumChannels>(u"NumChannels", 0x60030006),
                   com::DispGet<&IProduct2::get_ParameterMap>(u"ParameterMap", 0x60030007))
// ReadLevelDetectors, ScratchArrayToMemory and MemoryToScratchArray take raw
// arrays and are reached through the table of methods only.
COM_DISPATCH_TABLE(
    IProductWithUtilities,
    com::DispMethod<&IProductWithUtilities::EnableToneGenerator>(u"EnableToneGenerator", 0x60040000),
    com::DispMethod<&IProductWithUtilities::ReadLevelDetectorsSafe>(u"ReadLevelDetectorsSafe", 0x60040002),
    com::DispMethod<&IProductWithUtilities::InitScratch>(u"InitScratch", 0x60040003),
    com::DispMethod<&IProductWithUtilities::ScratchArrayToMemorySafe, com::Defaults<-1>>(u"ScratchArrayToMemorySafe",
                                                                                         0x60040006),
    com::DispMethod<&IProductWithUtilities::MemoryToScratchArraySafe>(u"MemoryToScratchArraySafe", 0x60040007))
COM_DISPATCH_TABLE(IProductWithUtilities2,
                   com::DispMethod<&IProductWithUtilities2::ReadVCLevel>(u"ReadVCLevel", 0x60050000))
COM_DISPATCH_TABLE(IProductWithUtilities3,
                   com::DispMethod<&IProductWithUtilities3::SetGraphFrequenciesSafe, com::Defaults<-1>>(
                       u"SetGraphFrequenciesSafe", 0x60060001))
COM_DISPATCH_TABLE(IProductWithUtilities4,
                   com::DispGet<&IProductWithUtilities4::get_MemoryMapCompatibility>(u"MemoryMapCompatibility",
                                                                                     0x60070000),
                   com::DispPut<&IProductWithUtilities4::put_MemoryMapCompatibility>(u"MemoryMapCompatibility",
                                                                                     0x60070000))
COM_DISPATCH_TABLE(IProductWithUtilities5,
                   com::DispGet<&IProductWithUtilities5::get_SourceInputType>(u"SourceInputType", 0x60080000),
                   com::DispPut<&IProductWithUtilities5::put_SourceInputType>(u"SourceInputType", 0x60080000))
COM_DISPATCH_TABLE(IProducts, com::DispGet<&IProducts::get_Count>(u"Count", 0x60020000),
                   com::DispGet<&IProducts::get_Item>(u"Item", 0),
                   com::DispGet<&IProducts::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))
