// Every member of the product, parameter and graph interfaces answering
// E_NOTIMPL, so that a scripted stand-in overrides only what its test needs.
#pragma once

#include "com/com.h"
#include "qel/graphs.h"
#include "qel/parameters.h"
#include "qel/products.h"

namespace fitting::testing {

template <class Derived>
class ProductStubs : public com::Object<Derived, IProduct, ICorsiveProduct7, ITempraProduct2> {
 public:
  // IProduct
  HRESULT get_Name(BSTR* rval) override { return E_NOTIMPL; }
  // None of the stubs writes its output, so a caller that reads the value without checking the
  // HRESULT sees whatever it put there itself.
  HRESULT get_Title(BSTR* rval) override { return E_NOTIMPL; }
  HRESULT get_IntParameters(IParameters** rval) override { return E_NOTIMPL; }
  HRESULT get_ExtParameters(IParameters** rval) override { return E_NOTIMPL; }
  HRESULT get_ControllerMemory(IMemory** rval) override { return E_NOTIMPL; }
  HRESULT put_ControllerMemory(IMemory* value) override { return E_NOTIMPL; }
  HRESULT get_ControllerInfo(IControllerInfo** rval) override { return E_NOTIMPL; }
  HRESULT get_Graphs(IGraphs** rval) override { return E_NOTIMPL; }
  HRESULT get_Hybrid(BSTR* rval) override { return E_NOTIMPL; }
  HRESULT get_IsAcoustic(VARIANT_BOOL* rval) override { return E_NOTIMPL; }
  HRESULT get_HasWDRC(VARIANT_BOOL* rval) override { return E_NOTIMPL; }
  HRESULT get_MaxOutput(DOUBLE* rval) override { return E_NOTIMPL; }
  // ICorsiveProduct
  HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) override { return E_NOTIMPL; }
  // Both version numbers stay unset; an override that succeeds has to fill in the two of them.
  HRESULT ReadAlgVersion(IProgrammer2* prg, EarConstants ear, INT* major, INT* minor) override { return E_NOTIMPL; }
  HRESULT get_HybridVal(INT* rval) override { return E_NOTIMPL; }
  HRESULT get_SampFreqIndex(INT* rval) override { return E_NOTIMPL; }
  HRESULT get_ReadMemNo(IProgrammer2* prg, EarConstants ear, INT* rval) override { return E_NOTIMPL; }
  // ICorsiveProduct2
  HRESULT IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override {
    // A failure is not the same answer as "not compatible": the flag is not set to VARIANT_FALSE.
    // A test of the incompatible case needs an override that writes the flag and returns S_OK.
    return E_NOTIMPL;
  }
  // ICorsiveProduct3
  HRESULT ReadPrivacyCode(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  HRESULT BurnPrivacyCode(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  // ICorsiveProduct4
  HRESULT EnableADMFreeze(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) override { return E_NOTIMPL; }
  HRESULT SetLivePolarPlotParams(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  // ICorsiveProduct5
  HRESULT ReadLog(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* memcount, LONG* actual,
                  VARIANT_BOOL* corruptionerror, IDataLog** log) override {
    // Separate from ReadLogSafe below: ScriptedProduct overrides that form alone, so code calling
    // this one fails even when the test has filled the log.
    return E_NOTIMPL;
  }
  HRESULT ReadLogSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data, VARIANT_BOOL* corruptionerror,
                      IDataLog** log) override {
    return E_NOTIMPL;
  }
  // ScriptedProduct counts these calls; without an override a reset is reported as failed.
  HRESULT ResetLog(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  HRESULT StimulateNoise(IProgrammer2* prg, EarConstants ear, INT centrefreq, INT noiselevel, INT duration) override {
    return E_NOTIMPL;
  }
  // The count comes before the arrays here but last in the Safe form, after the duration. An
  // override has to keep the order of the form it replaces.
  HRESULT StimulateNoiseMultiple(IProgrammer2* prg, EarConstants ear, LONG n, INT* centrefreq, INT* noiselevel,
                                 INT duration) override {
    return E_NOTIMPL;
  }
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2* prg, EarConstants ear, SAFEARRAY** centrefreq,
                                     SAFEARRAY** noiselevel, INT duration, LONG n) override {
    return E_NOTIMPL;
  }
  HRESULT ReadFirmwareID(IProgrammer2* prg, EarConstants ear, BSTR* fwid) override { return E_NOTIMPL; }
  // ICorsiveProduct6
  HRESULT ReadFBPath(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, LONG* fbpath, LONG* actual) override {
    // The plain form reports its length through a separate output, while in the Safe form below
    // the array carries its own bounds. Overriding one does not answer calls to the other.
    return E_NOTIMPL;
  }
  HRESULT ReadFBPathSafe(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, SAFEARRAY** data) override {
    return E_NOTIMPL;
  }
  // ICorsiveProduct7
  HRESULT SetLogLength(LONG loglength) override { return E_NOTIMPL; }
  // A length given to SetLogLength is not remembered, so a test that reads it back must override
  // both.
  HRESULT GetLogLength(LONG* loglength) override { return E_NOTIMPL; }
  // The amplitudes and times are LONG here but INT in SetIndicator, so an array read with one
  // cannot be passed straight to the other.
  HRESULT GetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq, LONG* amp,
                       LONG* starttime, LONG* endtime, LONG* decay, LONG* actual, VARIANT_BOOL* isfaded,
                       INT* totalduration) override {
    return E_NOTIMPL;
  }
  HRESULT GetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                           SAFEARRAY** amp, SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay,
                           VARIANT_BOOL* isfaded, INT* totalduration) override {
    return E_NOTIMPL;
  }
  HRESULT SetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT* amp,
                       INT* starttime, INT* endtime, INT* decay, VARIANT_BOOL isfaded, INT totalduration) override {
    return E_NOTIMPL;
  }
  // The fade flag and duration come before the count, unlike in the plain form, where the count
  // leads the arrays.
  HRESULT SetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq, SAFEARRAY** amp,
                           SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay, VARIANT_BOOL isfaded,
                           INT totalduration, LONG n) override {
    return E_NOTIMPL;
  }
  HRESULT PlayIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex) override { return E_NOTIMPL; }
  HRESULT FadeOutAudio(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablefadeout) override { return E_NOTIMPL; }
  // ITempraProduct
  HRESULT InTrimmerMode(VARIANT_BOOL* rval) override { return E_NOTIMPL; }
  HRESULT InitializeLUTs() override { return E_NOTIMPL; }
  HRESULT AddLUTs(SHORT memno) override { return E_NOTIMPL; }
  HRESULT ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) override {
    return E_NOTIMPL;
  }
  HRESULT VerifyTrimmerAssignments(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  // The number of entries comes back in its own output, which is not set to zero here; after a
  // failure it must not be used as a length.
  HRESULT GetLUTDefinitions(LONG Max, LONG* data, LONG* actual) override { return E_NOTIMPL; }
  HRESULT GetLUTDefinitionsSafe(LONG Max, SAFEARRAY** data) override { return E_NOTIMPL; }
  HRESULT GetTrimmerDefinitions(LONG Max, LONG* data, LONG* actual) override { return E_NOTIMPL; }
  HRESULT GetTrimmerDefinitionsSafe(LONG Max, SAFEARRAY** data) override { return E_NOTIMPL; }
  HRESULT IsConfigured(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override { return E_NOTIMPL; }
  // The flag has the same name as the method and hides it inside the body, so an override that
  // wants to call the method there has to qualify it or rename the flag.
  HRESULT EnableMMI(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL EnableMMI) override { return E_NOTIMPL; }
  HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* data, LONG* actual) override {
    return E_NOTIMPL;
  }
  HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) override {
    return E_NOTIMPL;
  }
  HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readvalues) override {
    return E_NOTIMPL;
  }
  HRESULT ResetDevice(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  HRESULT SetupToneGenerator(DOUBLE amp, DOUBLE freq) override { return E_NOTIMPL; }
  HRESULT CalculateTableUpdates(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  HRESULT MoveParameterSpace(IProgrammer2* prg, EarConstants ear, SHORT space) override { return E_NOTIMPL; }
  // Three results come back through one call, so an override that returns S_OK has to write each
  // of them.
  HRESULT GetParameterSpaceStatus(IProgrammer2* prg, EarConstants ear, SHORT* num_spaces, SHORT* current_space,
                                  SHORT* num_changes_remaining) override {
    return E_NOTIMPL;
  }
  // Each count stands before its own table here; the Safe form puts both tables first and both
  // counts last.
  HRESULT SetExistingTableDefinitions(LONG lut_n, LONG* lut_data, LONG trimmer_n, LONG* trimmer_data) override {
    return E_NOTIMPL;
  }
  HRESULT SetExistingTableDefinitionsSafe(SAFEARRAY** lut_data, SAFEARRAY** trimmer_data, LONG lut_n,
                                          LONG trimmer_n) override {
    return E_NOTIMPL;
  }
  HRESULT ClearTrimmerAssignments(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  HRESULT SetMaximumWDRCGain() override { return E_NOTIMPL; }
  HRESULT ClearMaximumWDRCGain() override { return E_NOTIMPL; }
  // The failure says nothing about whether the space is blank; a test of either case needs an
  // override that writes the flag.
  HRESULT IsParameterSpaceBlank(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override { return E_NOTIMPL; }
  HRESULT EnableOTPWrites(IProgrammer2* prg, EarConstants ear) override { return E_NOTIMPL; }
  // ITempraProduct2
  HRESULT GetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq, INT* amp,
                        LONG* tonelength, LONG* silencelength, LONG* actual) override {
    // ScriptedProduct scripts the Safe form alone, so this one keeps failing there.
    return E_NOTIMPL;
  }
  // One amplitude serves the whole indicator, so it is a single INT and not an array as in
  // GetIndicatorSafe.
  HRESULT GetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                            INT* amp, SAFEARRAY** tonelength, SAFEARRAY** silencelength) override {
    return E_NOTIMPL;
  }
  HRESULT SetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT amp,
                        INT* tonelength, INT* silencelength) override {
    return E_NOTIMPL;
  }
  // The amplitude is passed by value between the arrays, and the count comes last, after the
  // silences.
  HRESULT SetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq, INT amp,
                            SAFEARRAY** tonelength, SAFEARRAY** silencelength, LONG n) override {
    return E_NOTIMPL;
  }
};

// IParameter3 alone is listed, yet the members of the two earlier versions can be overridden
// because it extends them. ProductParameter builds on this and replaces the members that its
// fields can answer.
template <class Derived>
class ParameterStubs : public com::Object<Derived, IParameter3> {
 public:
  // IParameter
  HRESULT get_Name(BSTR* rval) override { return E_NOTIMPL; }
  HRESULT get_Type(ParameterConstants* rval) override { return E_NOTIMPL; }
  HRESULT get_Value(LONG* rval) override { return E_NOTIMPL; }
  HRESULT put_Value(LONG value) override { return E_NOTIMPL; }
  HRESULT get_Min(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_Max(LONG* rval) override { return E_NOTIMPL; }
  // ProductParameter leaves this as it is, so code that goes on to ask for the listed values gets
  // a failure even when the type is fList.
  HRESULT get_List(IValueList** rval) override { return E_NOTIMPL; }
  HRESULT get_Units(BSTR* rval) override { return E_NOTIMPL; }
  // IParameter2
  HRESULT get_DefaultValue(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_Channel(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_Group(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_Subgroup(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_TextList(ITextList** rval) override { return E_NOTIMPL; }
  // The copy is handed out as IParameter2, so a caller that needs the trimmer members has to query
  // it for IParameter3.
  HRESULT Copy(IParameter2** rval) override { return E_NOTIMPL; }
  HRESULT SetList(IValueList* valuelist) override { return E_NOTIMPL; }
  HRESULT SetTextList(ITextList* TextList) override { return E_NOTIMPL; }
  // IParameter3
  HRESULT get_ParamID(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_TrimmerCompatible(VARIANT_BOOL* rval) override { return E_NOTIMPL; }
  HRESULT get_AssignedToTrimmer(LONG* rval) override { return E_NOTIMPL; }
  // An assignment is not stored, so the getter above does not reflect it.
  HRESULT put_AssignedToTrimmer(LONG value) override { return E_NOTIMPL; }
};

// ScriptedGraph replaces Prepare alone; code that goes on to the frequencies, levels or points
// meets E_NOTIMPL there.
template <class Derived>
class GraphStubs : public com::Object<Derived, IGraph> {
 public:
  // IGraph
  HRESULT get_Name(BSTR* rval) override { return E_NOTIMPL; }
  HRESULT get_Title(BSTR* rval) override { return E_NOTIMPL; }
  HRESULT get_ChannelCount(SHORT* rval) override { return E_NOTIMPL; }
  HRESULT get_KeyFrequencies(IValueList** rval) override { return E_NOTIMPL; }
  HRESULT get_KeyInputLevels(IValueList** rval) override { return E_NOTIMPL; }
  // Fails by default, whereas ScriptedGraph succeeds until the test sets another hook; a graph
  // derived directly from this one has to override it to get past preparation.
  HRESULT Prepare() override { return E_NOTIMPL; }
  HRESULT CalcPoint(DOUBLE inputlevel, DOUBLE freq, INT chan, DOUBLE* rval) override { return E_NOTIMPL; }
};

// ScriptedGraphs replaces all three members to offer a single graph.
template <class Derived>
class GraphsStubs : public com::Object<Derived, IGraphs> {
 public:
  // IGraphs
  HRESULT get_Count(LONG* rval) override { return E_NOTIMPL; }
  HRESULT get_Item(VARIANT* index, IGraph** rval) override { return E_NOTIMPL; }
  // Enumeration fails in ScriptedGraphs as well, so graphs there are reached through get_Item.
  HRESULT get__NewEnum(IUnknown** rval) override { return E_NOTIMPL; }
};

}  // namespace fitting::testing
