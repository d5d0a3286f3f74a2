#include <gtest/gtest.h>

#include <dlfcn.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "com/activation.h"
#include "com/registry.h"
#include "module_forms.h"
#include "noah_connection.h"
#include "noah_main_form.h"
#include "pax.h"
#include "standin_host.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"
#include "toolkit_call.h"
#include "ui/device_sinks.h"
#include "ui/message_box.h"

namespace noah::module {
namespace {

using standin::Host;

// Pause only notes the time and returns at once, so a test does not wait for the module's delays.
// ProcessMessages still runs the real event queue, because work the module has queued must be able
// to go on between pauses.
class RecordingPauser final : public fitting::ui::IPauser {
 public:
  void Pause(int ms) override { pauses.push_back(ms); }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  std::vector<int> pauses;
};

class RecordingPrompter final : public fitting::ui::MessagePrompter {
 public:
  int Run(fitting::ui::TMessageForm_& box) override {
    for (QLabel* l : box.findChildren<QLabel*>())
      if (!l->text().isEmpty()) texts << l->text();
    return fitting::ui::mrOk;
  }
  QStringList texts;
};

// A recording stand-in for the module's forms, whose close question answers
// what the test says.
class RecordingMainForm final : public ModuleMainForm {
 public:
  // The log and the answer are borrowed from the forms object that creates this one, so that
  // object must outlive it. The answer is read at each close question, not here, which lets a test
  // change it while the form is open.
  explicit RecordingMainForm(QWidget* parent, QStringList* log, int* answer)
      : w_(new QWidget(parent)), log_(log), answer_(answer) {
    w_->setObjectName("MainFrm");
  }
  // The widget also has a Qt parent, so this object must be destroyed before that parent. Deleting
  // the child first takes it off the parent's list, and the parent then does not delete it a
  // second time.
  ~RecordingMainForm() override { delete w_; }
  QWidget* Widget() override { return w_; }
  void ShowForm() override { *log_ << "Show"; }
  void ApplySkinHues() override { *log_ << "ApplySkinHues"; }
  void ShowFittingScreen() override { *log_ << "ShowFittingScreen"; }
  int& EventCounter() override { return counter_; }
  // Logs the counter as it stands at the call. Nothing in this class changes it: the module does
  // so through the reference EventCounter returns, and the log shows what it had set by then.
  void HandleNoahEvent(int kind) override { *log_ << QStringLiteral("Event %1 counter %2").arg(kind).arg(counter_); }
  int CloseQuestion() override {
    *log_ << "CloseQuestion";
    // A negative answer plays a save that fails. The exception leaves through the module's own
    // code, which has to turn it into an error message and a refusal to close.
    if (*answer_ < 0) throw fitting::ToolkitError(E_FAIL, "The fitting could not be saved.");
    return *answer_;
  }
  void CloseForm() override { *log_ << "Close"; }

 private:
  QWidget* w_;
  QStringList* log_;
  int* answer_;
  int counter_ = 0;
};

class RecordingForms final : public ModuleForms {
 public:
  // The flag is formatted as a number, so a first load is logged as "LoadNoahSession 1".
  void LoadNoahSession(bool first) override { log << QStringLiteral("LoadNoahSession %1").arg(first); }
  bool NoAudiogram() const override { return noAudiogram; }
  void WarnNoAudiogram() override { log << "Message 109"; }
  // The main form gets the address of this object's log, so calls on the forms and calls on the
  // main form land in one list in the order they came.
  std::unique_ptr<ModuleMainForm> CreateMainForm(QWidget* parent) override {
    log << "CreateMainForm";
    return std::make_unique<RecordingMainForm>(parent, &log, &closeAnswer);
  }
  void ShowError(const QString& text) override { log << "Error: " + text; }
  QStringList log;
  bool noAudiogram = false;
  int closeAnswer = 1;
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    charts::testing::OffscreenApp();
    RegisterModuleClasses();
    SetForms(&forms);
    SetHostPauser(&pauser);
    host.LoadFixture(R"({"clients":[{"firstName":"Ada","lastName":"Byron","sessions":[{"actions":[
      {"code":1,"audiogram":{"left":[[1000,40]],"right":[[1000,45]]}}]}]}]})");
    area->resize(1200, 800);
  }
  // The order matters. Releasing the object closes its main form and pauses, so the forms and the
  // pauser must still be set at that time, and the connection goes before the site it came from.
  // The two counts are read last and are zero only if nothing is still held.
  void TearDown() override {
    object.Reset();
    site.Reset();
    ReleaseNoah();
    SetHostSite(nullptr);
    SetForms(nullptr);
    SetHostPauser(nullptr);
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_EQ(LiveHostForms(), 0);
  }

  // The factory is released on return, so the caller holds nothing but the object. A failed step
  // is reported without stopping the test, and the pointer returned is then empty.
  com::ComPtr<IOleObject> NewObject() {
    com::ComPtr<IClassFactory> factory;
    EXPECT_EQ(GetClassObject(CLSID_NoahMainFrm, IClassFactory::kIID, factory.OutVoid()), S_OK);
    com::ComPtr<IOleObject> o;
    EXPECT_EQ(factory->CreateInstance(nullptr, IOleObject::kIID, o.OutVoid()), S_OK);
    return o;
  }
  // A site of the stand-in host, with or without the in-place part.
  com::ComPtr<IOleClientSite> Site(bool inPlace = true);
  // The site is set before the verb, since the module finds its host through it. The result is
  // that of DoVerb alone: a refused connection shows there, while the rest of the start runs in
  // processEvents and reports through the forms' log.
  HRESULT Activate() {
    object = NewObject();
    site = Site();
    object->SetClientSite(site.Get());
    const HRESULT hr = object->DoVerb(OLEIVERB_SHOW, nullptr, site.Get(), 0, area, nullptr);
    QCoreApplication::processEvents();  // the queued start
    return hr;
  }
  // Asks the object for its in-place window, as a host would. Before activation the window is null
  // and so is the result; the cast holds because the window the module hands out is its own host
  // form.
  TNoahMainFrm* HostForm() {
    HostWindow w = nullptr;
    object.As<IOleInPlaceObject>()->GetWindow(&w);
    return static_cast<TNoahMainFrm*>(w);
  }

  Host host;
  RecordingForms forms;
  RecordingPauser pauser;
  // Made after the application, which must exist before any widget.
  std::unique_ptr<QWidget> areaOwner{(charts::testing::OffscreenApp(), new QWidget)};
  QWidget* area = areaOwner.get();
  com::ComPtr<IOleObject> object;
  com::ComPtr<IOleClientSite> site;
};

// Offers the client site and nothing else, so a query for the in-place site fails. That is the
// case of a host that cannot show the module inside its window.
class PlainSite final : public com::Object<PlainSite, IOleClientSite> {
 public:
  HRESULT ShowObject() override { return S_OK; }
};

com::ComPtr<IOleClientSite> ModuleTest::Site(bool inPlace) {
  if (!inPlace) return com::ComPtr<IOleClientSite>(com::Make<PlainSite>().Get());
  // The stand-in window's site serves the module server by QueryInterface.
  static std::unique_ptr<standin::StandInWindow> unused;
  // A full site: it answers for the client and in-place interfaces itself, and holds the module
  // server as a separate object.
  struct Site final : com::Object<Site, IOleClientSite, IOleInPlaceSite> {
    Site(QWidget* a, com::ComPtr<IModuleServer> s) : area(a), server(std::move(s)) {}
    // The server is not one of this class's bases, so it is handed out here by its own interface
    // id. A null for any other id means the site has nothing more to offer.
    void* QueryExtraInterface(REFIID iid) { return iid == IModuleServer::kIID ? server.Get() : nullptr; }
    HRESULT ShowObject() override { return S_OK; }
    // Gives the same widget that the tests pass to DoVerb as the parent window.
    HRESULT GetWindow(HostWindow* w) override {
      *w = area;
      return S_OK;
    }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    QWidget* area;
    com::ComPtr<IModuleServer> server;
  };
  return com::ComPtr<IOleClientSite>(com::Make<Site>(area, host.NewModuleServer({})).Get());
}

TEST_F(ModuleTest, EmbeddingObjectAnswersAsTheHostExpects) {
  object = NewObject();
  // Verbs other than show and primary create nothing.
  EXPECT_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, nullptr, 0, area, nullptr), S_FALSE);
  EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, area, nullptr), E_NOTIMPL);
  // The pointer starts as a value that is not null, so finding null afterwards proves the call
  // wrote it. The verbs pointer below is set up the same way.
  HostWindow w = reinterpret_cast<HostWindow>(1);
  EXPECT_EQ(object.As<IOleInPlaceObject>()->GetWindow(&w), S_OK);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(LiveHostForms(), 0);

  // A freed connection number is given out again. The first two calls get 1 and 2, Unadvise frees
  // 2, and the third call gets 2, not 3.
  DWORD c1 = 0, c2 = 0, c3 = 0;
  object->Advise(nullptr, &c1);
  object->Advise(nullptr, &c2);
  object->Unadvise(c2);
  object->Advise(nullptr, &c3);
  EXPECT_EQ(std::vector<DWORD>({c1, c2, c3}), std::vector<DWORD>({1, 2, 2}));

  DWORD status = 0;
  EXPECT_EQ(object->GetMiscStatus(1, &status), S_OK);
  EXPECT_EQ(status, 0x8801u);
  IUnknown* verbs = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(object->EnumVerbs(&verbs), OLEOBJ_E_NOVERBS);
  EXPECT_EQ(verbs, nullptr);
  EXPECT_EQ(object.As<IRunnableObject>()->IsRunning(), FALSE);
  // The object is alive though it has never been shown, and that alone keeps the library in use.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);

  // No in-place site: nothing is created and nothing is thrown.
  site = Site(false);
  object->SetClientSite(site.Get());
  EXPECT_EQ(object->DoVerb(OLEIVERB_SHOW, nullptr, site.Get(), 0, area, nullptr), E_NOINTERFACE);
  EXPECT_EQ(LiveHostForms(), 0);
  object.Reset();
  site.Reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, UnknownClassAndInterfaceAreRefused) {
  com::ComPtr<IClassFactory> factory;
  // An interface id stands in for a class that the module does not have. The refusal is
  // E_NOINTERFACE, the same code as for an unknown interface.
  EXPECT_EQ(GetClassObject(IID_IUnknown, IClassFactory::kIID, factory.OutVoid()), E_NOINTERFACE);
  object = NewObject();
  com::ComPtr<IUnknown> other;
  constexpr GUID kOther = com::Guid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // The refusal is also shown to the user, so the log gets one line with the id written out.
  // "Error: " comes from the recording forms, the rest from the module.
  EXPECT_EQ(object->QueryInterface(kOther, other.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(forms.log, QStringList({"Error: TPAX.QueryInterface: We do not implement interface "
                                    "{01234567-89AB-CDEF-0123-456789ABCDEF}"}));
}

TEST_F(ModuleTest, HeldFactoryKeepsTheLibraryLoaded) {
  com::ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassObject(CLSID_NoahMainFrm, IClassFactory::kIID, factory.OutVoid()), S_OK);
  {
    com::ComPtr<IOleObject> o;
    ASSERT_EQ(factory->CreateInstance(nullptr, IOleObject::kIID, o.OutVoid()), S_OK);
  }
  // The object made in the block is gone by now, so only the held factory can be what keeps the
  // library in use. It must still make objects afterwards, and dropping the last object and the
  // factory together frees the library.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  com::ComPtr<IOleObject> again;
  EXPECT_EQ(factory->CreateInstance(nullptr, IOleObject::kIID, again.OutVoid()), S_OK);
  again.Reset();
  factory.Reset();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, ShowVerbStartsTheModuleAfterActivationReturns) {
  object = NewObject();
  site = Site();
  object->SetClientSite(site.Get());
  // Left, top, right and bottom: an area of 1100 by 800 at (10, 20). The form's position below
  // comes from the first two numbers.
  const RECT r{10, 20, 1110, 820};
  ASSERT_EQ(object->DoVerb(OLEIVERB_SHOW, nullptr, site.Get(), 0, area, &r), S_OK);
  EXPECT_TRUE(forms.log.isEmpty());  // queued behind the activation
  // The object counts as running as soon as the verb returns, although the queued start has not
  // yet loaded a session or made a form.
  EXPECT_EQ(object.As<IRunnableObject>()->IsRunning(), TRUE);
  QCoreApplication::processEvents();
  EXPECT_EQ(forms.log,
            QStringList({"LoadNoahSession 1", "CreateMainForm", "Show", "ApplySkinHues", "ShowFittingScreen"}));
  TNoahMainFrm* form = HostForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->parentWidget(), area);
  EXPECT_EQ(form->pos(), QPoint(10, 20));
  EXPECT_EQ(host.connects, 1);
  EXPECT_EQ(form->CurrentClientObject().LastName(), "Byron");
  EXPECT_EQ(form->MainFrm()->Widget()->size(), kMainFormSize);
  // The panel is compared with a minimum, because its exact size follows from the space and any
  // scroll bars. ComputeHostLayout never makes it smaller than 1000 by 590 in the cases tested
  // below.
  EXPECT_GE(form->pnl_main->width(), 1000);
  EXPECT_GE(form->pnl_main->height(), 590);

  object->Close(0);
  EXPECT_NE(form->parentWidget(), area);  // under the spare form until released
  object.Reset();
  // The whole list since the start is compared, so this also shows that starting the module did
  // not pause. The three pauses belong to closing and destroying it.
  EXPECT_EQ(pauser.pauses, std::vector<int>({1000, 500, 500}));
  EXPECT_EQ(forms.log.last(), "Close");
  EXPECT_FALSE(NoahConnected());
}

TEST_F(ModuleTest, MissingAudiogramIsReportedBeforeTheFittingScreen) {
  // Must be set before Activate, which runs the queued start to its end.
  forms.noAudiogram = true;
  ASSERT_EQ(Activate(), S_OK);
  // Only the last two lines are compared: the warning has to come directly before the fitting
  // screen, whatever was logged earlier.
  EXPECT_EQ(forms.log.mid(forms.log.size() - 2), QStringList({"Message 109", "ShowFittingScreen"}));
}

TEST_F(ModuleTest, FailedConnectIsShownAndTheNextStartTriesAgain) {
  // One connect fails and the next one works. Only those that succeed are counted, so the count is
  // 1 after both starts.
  host.failConnects = 1;
  EXPECT_EQ(Activate(), E_FAIL);
  EXPECT_EQ(forms.log, QStringList({"Error: The host refused the connection."}));
  EXPECT_EQ(LiveHostForms(), 0);
  // The failed object gives up its site and is released before Activate makes a new one, so the
  // second start owes nothing to the first.
  object->SetClientSite(nullptr);
  object.Reset();
  ASSERT_EQ(Activate(), S_OK);
  EXPECT_EQ(host.connects, 1);
}

TEST_F(ModuleTest, RegistrationWritesExactlyTheClassKeys) {
  com::testing::TempRegistry registry;
  const std::string path = "/opt/veltaro/lib/fitmod_17.so";
  ASSERT_EQ(UpdateComRegistration(true, path), S_OK);
  // The hive file is compared as a whole, so an added, missing or reordered key fails the test as
  // surely as a wrong value. The keys lie under SOFTWARE\Classes in the file and are read back
  // below through HKEY_CLASSES_ROOT.
  std::ifstream hive(registry.Dir() / "machine.reg");
  std::stringstream text;
  text << hive.rdbuf();
  EXPECT_EQ(text.str(),
            "; registry hive: one [key] line, then its values\n\n"
            "[SOFTWARE]\n\n[SOFTWARE\\Classes]\n\n[SOFTWARE\\Classes\\CLSID]\n\n"
            "[SOFTWARE\\Classes\\CLSID\\{3EA834B7-CA6C-4220-B596-E420629DA6B7}]\n\n"
            "[SOFTWARE\\Classes\\CLSID\\{3EA834B7-CA6C-4220-B596-E420629DA6B7}\\InprocServer32]\n"
            "@=s:\"/opt/veltaro/lib/fitmod_17.so\"\n\n"
            "[SOFTWARE\\Classes\\CLSID\\{3EA834B7-CA6C-4220-B596-E420629DA6B7}\\ProgID]\n"
            "@=s:\"fitmod_17.NoahMainFrm\"\n\n"
            "[SOFTWARE\\Classes\\fitmod_17.NoahMainFrm]\n\n"
            "[SOFTWARE\\Classes\\fitmod_17.NoahMainFrm\\CLSID]\n"
            "@=s:\"{3EA834B7-CA6C-4220-B596-E420629DA6B7}\"\n\n")
      << text.str();
  ASSERT_EQ(UpdateComRegistration(false, path), S_OK);
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{3EA834B7-CA6C-4220-B596-E420629DA6B7}"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"fitmod_17.NoahMainFrm"));
  // Already gone is no failure.
  EXPECT_EQ(UpdateComRegistration(false, path), S_OK);

  // The name is the file's base name, a dot and the class name without a leading T. TNoahMainFrm
  // in fitmod_17.so gives fitmod_17.NoahMainFrm, while XForm has no T to lose and stays whole.
  EXPECT_EQ(ProgIdOf("/x/fitmod_17.so", "TNoahMainFrm"), u"fitmod_17.NoahMainFrm");
  EXPECT_EQ(ProgIdOf("/x/fitmod_17.so", "XForm"), u"fitmod_17.XForm");
}

TEST_F(ModuleTest, RegistrationThatCannotWriteSaysSo) {
  com::testing::TempRegistry registry;
  // A folder where the hive file should be: no write can succeed, even as root.
  std::filesystem::create_directory(registry.Dir() / "machine.reg");
  EXPECT_EQ(UpdateComRegistration(true, "/opt/veltaro/lib/fitmod_17.so"), SELFREG_E_CLASS);
}

TEST(HostLayoutTest, BarsShowOnlyWhenTheAreaIsTooSmall) {
  struct Case {
    QSize client;
    // Whether the horizontal bar was showing before this layout. The vertical bar is decided from
    // this old state, not from the new one: 1200 x 690 needs none when no bar stood before, but
    // gets one when a horizontal bar did.
    bool xBefore;
    bool x, y;
  } cases[] = {
      {{1200, 650}, false, false, true}, {{1200, 690}, false, false, false}, {{900, 650}, false, true, true},
      {{1200, 690}, true, false, true},  {{1000, 700}, false, false, false}, {{980, 690}, false, true, false},
  };
  for (const Case& c : cases) {
    const HostLayout l = ComputeHostLayout(c.client, c.xBefore);
    EXPECT_EQ(l.scrX, c.x) << c.client.width() << "x" << c.client.height();
    EXPECT_EQ(l.scrY, c.y) << c.client.width() << "x" << c.client.height();
    // The corner piece fills the square where the two bars meet, so it is there only with both.
    EXPECT_EQ(l.filler, c.x && c.y);
    // Each side grows to its minimum on its own: 900 x 650 gives a panel of 1000 x 650, and 1200 x
    // 690 stays as it is.
    EXPECT_EQ(l.panel, c.client.expandedTo({1000, 590}));
  }
  // From both bars, 1200 x 690 keeps the vertical bar once, then none.
  HostLayout l = ComputeHostLayout({1200, 690}, true);
  EXPECT_TRUE(l.scrY);
  // Feeds the first result back as the earlier state. The horizontal bar is gone by now, so the
  // vertical one goes too and the layout settles on the second pass.
  l = ComputeHostLayout({1200, 690}, l.scrX);
  EXPECT_FALSE(l.scrY);
  l = ComputeHostLayout({900, 650}, false);
  // Both bars are 17 thick and stop short of each other: 900 - 17 = 883 and 650 - 17 = 633, which
  // leaves the corner square at (883, 633).
  EXPECT_EQ(l.scrXRect, QRect(0, 633, 883, 17));
  EXPECT_EQ(l.scrYRect, QRect(883, 0, 17, 633));
  EXPECT_EQ(l.fillerRect, QRect(883, 633, 17, 17));
}

TEST_F(ModuleTest, HostEventsReachTheMainFormOnce) {
  ASSERT_EQ(Activate(), S_OK);
  TNoahMainFrm* form = HostForm();
  // Drops the lines of the start, so that only the events are compared.
  forms.log.clear();
  host.FireActionUpdated(1, 1);
  host.FireActionUpdated(1, 1);
  EXPECT_TRUE(form->tmr_ActionUpdate->isActive());
  // Calls the timer's handler directly instead of waiting for it. The handler must also stop the
  // timer, or the same update would be handled again at the next tick.
  form->tmr_ActionUpdateTimer();
  EXPECT_FALSE(form->tmr_ActionUpdate->isActive());
  host.FireActionRemoved(1, 2);
  host.FireActionAdded(1, 2);
  host.FireActionRestored(1, 2);
  host.FireLanguageChanged(9);
  // Six fired events and one timer call give four lines, so the host's calls do not map one to one
  // to the form's.
  EXPECT_EQ(forms.log,
            QStringList({"Event 2 counter 1", "Event 2 counter 2", "Event 1 counter 1", "Event 3 counter 1"}));

  // Once the sink is cleared, the host's events are dropped.
  GetNoah()->SetEventSink(nullptr);
  forms.log.clear();
  host.FireActionUpdated(1, 1);
  EXPECT_TRUE(forms.log.isEmpty());
}

TEST_F(ModuleTest, SafeToCloseAsksTheCloseQuestionThere) {
  ASSERT_EQ(Activate(), S_OK);
  // An answer of 1 allows the close and 0 refuses it. A save that fails also refuses, after its
  // message is shown. Without an audiogram the question is skipped and the close allowed, even
  // though the answer is set to 0.
  struct Case {
    bool noAudiogram;
    int answer;  // -1: the save fails
    SHORT result;
    bool asked;
  } cases[] = {{false, 1, 1, true}, {false, 0, 0, true}, {false, -1, 0, true}, {true, 0, 1, false}};
  for (const Case& c : cases) {
    forms.log.clear();
    forms.noAudiogram = c.noAudiogram;
    forms.closeAnswer = c.answer;
    // An arbitrary value that must come back unchanged: the module's main form path answers only
    // through the result.
    SHORT informed = 7;
    EXPECT_EQ(host.FireSafeToClose(&informed), c.result);
    EXPECT_EQ(informed, 7);
    EXPECT_EQ(forms.log.contains("CloseQuestion"), c.asked);
    if (c.answer < 0) {
      EXPECT_TRUE(forms.log.contains("Error: The fitting could not be saved."));
    }
  }
}

TEST_F(ModuleTest, EventWhileDestroyingIsDropped) {
  // The host fires an update during the pauses of the module's destruction.
  struct FiringPauser final : fitting::ui::IPauser {
    Host* host = nullptr;
    int fired = 0;
    void Pause(int ms) override {
      // Destruction also has a longer pause, which is left alone. The two pauses of 500 ms each
      // fire one update, which is why two are expected below.
      if (ms == 500) {
        host->FireActionUpdated(1, 1);
        ++fired;
      }
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
  };
  FiringPauser firing;
  firing.host = &host;
  SetHostPauser(&firing);
  ASSERT_EQ(Activate(), S_OK);
  forms.log.clear();
  // The object is released here and not left to TearDown, because its destruction uses the local
  // pauser, which is gone once the test body ends.
  object.Reset();
  EXPECT_EQ(firing.fired, 2);
  // Only the close is logged: both updates came in while the object was being destroyed and
  // neither reached the form.
  EXPECT_EQ(forms.log, QStringList({"Close"}));
}

// ---- Connection -----------------------------------------------------------

class Counted final : public SafeInterfacedObject {
 public:
  // The count lives outside the object, so it can still be read after the object has been deleted.
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override {
    ++*destroyed_;
    AddRef();  // a reference taken and dropped while destroying
    Release();
  }

 private:
  int* destroyed_;
};

// Release brings the count to zero and starts the destructor, which takes and drops one more
// reference. Without a guard that second drop would reach zero again and delete the object a
// second time.
TEST(SafeInterfacedObjectTest, ReferenceDroppedWhileDestroyingDoesNotDestroyTwice) {
  int destroyed = 0;
  auto* o = new Counted(&destroyed);
  o->AddRef();
  o->Release();
  EXPECT_EQ(destroyed, 1);
}

class RecordingSink final : public QObject, public HostSink {
 public:
  QObject* SinkObject() override { return this; }
  // Notes the values as they arrive and only then overwrites them. The test can so check both
  // directions: what the host passed in, and that the sink's 0 and 1 travel back to it.
  void SafeToClose(IUnknown* s, SHORT& result, SHORT& informed) override {
    Note("SafeToClose", s, result, informed);
    result = 0;
    informed = 1;
  }
  void ActionRemoved(IUnknown* s, LONG a, LONG b) override { Note("ActionRemoved", s, a, b); }
  void ActionUpdated(IUnknown* s, LONG a, LONG b) override { Note("ActionUpdated", s, a, b); }
  void ActionAdded(IUnknown* s, LONG a, LONG b) override { Note("ActionAdded", s, a, b); }
  void ActionRestored(IUnknown* s, LONG a, LONG b) override { Note("ActionRestored", s, a, b); }
  // This event has one argument, so -1 fills the place of the second in the log.
  void LanguageChanged(IUnknown* s, LONG lid) override { Note("LanguageChanged", s, lid, -1); }
  QStringList seen;
  // Kept for comparison only; no reference is taken.
  IUnknown* sender = nullptr;

 private:
  void Note(const char* name, IUnknown* s, int a, int b) {
    sender = s;
    seen << QStringLiteral("%1 %2 %3").arg(name).arg(a).arg(b);
  }
};

TEST_F(ModuleTest, ConnectionForwardsTheSixEventsUnchanged) {
  site = Site();
  // No object is activated here. Setting the site is enough for GetNoah to connect, which tests
  // the connection without any form behind it.
  SetHostSite(site.Get());
  RecordingSink sink;
  GetNoah()->SetEventSink(&sink);
  SHORT informed = 3;
  EXPECT_EQ(host.FireSafeToClose(&informed), 0);
  EXPECT_EQ(informed, 1);
  host.FireActionAdded(1, 2);
  host.FireActionRemoved(3, 4);
  host.FireActionRestored(5, 6);
  host.FireActionUpdated(7, 8);
  host.FireLanguageChanged(1031);
  EXPECT_EQ(sink.seen, QStringList({"SafeToClose 1 3", "ActionAdded 1 2", "ActionRemoved 3 4", "ActionRestored 5 6",
                                    "ActionUpdated 7 8", "LanguageChanged 1031 -1"}));
  // The sender must be the very module server the connection holds, so the pointers are compared
  // after a cast to the same interface.
  EXPECT_EQ(sink.sender, static_cast<IUnknown*>(GetNoah()->GetModuleServer().Get()));
}

TEST_F(ModuleTest, GetNoahConnectsOnceAndRetriesAfterAFailure) {
  site = Site();
  SetHostSite(site.Get());
  host.failConnects = 1;
  // A failed attempt must leave nothing behind: the connection still counts as absent, and the
  // next call tries again instead of returning a half-made one. Later calls then share the one
  // connection.
  EXPECT_THROW(GetNoah(), fitting::ToolkitError);
  EXPECT_FALSE(NoahConnected());
  com::ComPtr<INoah> a = GetNoah();
  com::ComPtr<INoah> b = GetNoah();
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(host.connects, 1);
}

// ---- The real module in the stand-in host --------------------------------------

// Answers the module's message boxes as they come: the module has its own
// copy of the message box, so they are found as the active modal window.
class BoxAnswerer {
 public:
  // Polls every 5 ms. A modal box runs an event loop of its own, which still delivers this timer,
  // so the box can be answered while the module's code waits for it. The named button is clicked
  // if the box has it, else OK, so a plain notice does not block the test.
  explicit BoxAnswerer(const char* button) : button_(button) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      if (auto* message = box->findChild<QLabel*>("Message")) texts << message->text();
      if (auto* b = box->findChild<QPushButton*>(button_))
        b->click();
      else if (auto* ok = box->findChild<QPushButton*>("OK"))
        ok->click();
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QString button_;
  QTimer timer_;
};

// The real module installed in the build's hives, with the demo processors.
class ModuleEndToEnd : public ::testing::Test {
 protected:
  // The copy has to come first: copy_file without options throws if the target exists, and the
  // value written after it is added to the copied hive.
  void SetUp() override {
    charts::testing::OffscreenApp();
    // The build's hives: the toolkit and its simulated processors, which the
    // module reads at its start.
    std::filesystem::copy_file(std::filesystem::path(QEL_BUILD_REGISTRY) / "machine.reg",
                               registry.Dir() / "machine.reg");
    com::reg::WriteString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QUORIX\\CO_17", u"fitmod+path",
                          QStringLiteral(QEL_TOOLKIT_DIR "/").toStdU16String());
  }
  // False if the demo file cannot be opened or the host does not accept it.
  bool LoadDemo(Host& host) {
    QFile fixture(QStringLiteral(NOAH_DEMO_CLIENT));
    return fixture.open(QIODevice::ReadOnly) && host.LoadFixture(fixture.readAll());
  }

  com::testing::TempRegistry registry;
  // Declared before the environment entry below it, which takes its path as it is constructed.
  QTemporaryDir data;
  com::testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path().toUtf8().constData()};
  com::testing::ScopedEnv left{"QEL_SIMULATED_LEFT", NOAH_DEMO_FOLDER "/left.proc"};
  com::testing::ScopedEnv right{"QEL_SIMULATED_RIGHT", NOAH_DEMO_FOLDER "/right.proc"};
};

TEST_F(ModuleEndToEnd, StandInInstallsOpensAndClosesTheModule) {
  Host host;
  ASSERT_TRUE(LoadDemo(host));
  QString error;
  ASSERT_TRUE(standin::InstallModule(host, FITMOD_PATH, CLSID_NoahMainFrm, &error)) << error.toStdString();
  ASSERT_EQ(host.modules.size(), 1u);
  EXPECT_EQ(host.modules[0].Key(), "196-196");
  EXPECT_TRUE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"fitmod_17.NoahMainFrm\\CLSID"));

  // The folder and the locale are noted before the library is first loaded, to be compared after
  // the last round.
  const QString folder = QDir::currentPath();
  const QLocale locale;
  BoxAnswerer no("No");
  // Three rounds, because a library that has been unloaded must also load and start again from
  // nothing.
  for (int round = 0; round < 3; ++round) {
    standin::StandInWindow window(host);
    window.show();
    ASSERT_EQ(window.OpenModule(host.modules[0].clsid), S_OK);
    QWidget* sideBar = nullptr;
    // The side bar shows once the fitting screen is up (slow under the sanitizers).
    for (int i = 0; i < 6000 && !(sideBar && sideBar->isVisible()); ++i) {
      // The side bar is looked up on each pass, since it does not exist until the queued start has
      // made it. The number of passes is limited, so a module that never gets there fails the test
      // and does not hang it.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      sideBar = window.findChild<QWidget*>("pnl_sidebar");
    }
    ASSERT_NE(sideBar, nullptr);
    EXPECT_TRUE(sideBar->isVisible()) << "the devices were read and the fitting screen shown";
    ASSERT_NE(window.findChild<QWidget*>("MainFrm"), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>("MainFrm")->size(), QSize(1008, 700));
    if (round == 0) {
      QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
      window.grab().save(QStringLiteral(SCREENSHOT_DIR "/noah-standin.png"));
    }
    EXPECT_TRUE(window.RequestClose());
    // With RTLD_NOLOAD, dlopen loads nothing and gives a handle only if the library is still in
    // the process. Null therefore proves that it was unloaded.
    EXPECT_FALSE(window.ModuleOpen());
    // Every object, form and timer is gone: the runtime could unload it.
    EXPECT_EQ(dlopen(FITMOD_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  // Each close asked whether to save, and nothing else was asked; No saved
  // nothing.
  EXPECT_EQ(no.texts.size(), 3) << no.texts.join('|').toStdString();
  EXPECT_EQ(host.clients[0].sessions.back().actions.size(), 1u);
  // The host's own process settings are the module's to read, not to change.
  EXPECT_EQ(QDir::currentPath(), folder);
  EXPECT_EQ(QLocale(), locale);
  ASSERT_TRUE(standin::UninstallModule(host, FITMOD_PATH, CLSID_NoahMainFrm, &error)) << error.toStdString();
  EXPECT_TRUE(host.modules.empty());
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"fitmod_17.NoahMainFrm"));
}

// The host closes the module, or the application quits, while a box of the
// module's start is open: the start stops there, nothing of the closed
// forms is touched again, and the host's client is as it was.
TEST_F(ModuleEndToEnd, CloseOrQuitDuringAStartBoxEndsTheStart) {
  // The record's data is 100 equal bytes, which the module takes for a damaged record and reports
  // in a box while it starts.
  QJsonObject shortRecord{{"code", 131},
                          {"date", "2026-11-02T10:30:00"},
                          {"creator", 196},
                          {"privateData", QString::fromLatin1(QByteArray(100, '\x01').toBase64())}};
  // The JSON values are copies, so each changed level is put back into the one above it, from the
  // actions up to the root. The file check cannot be an ASSERT, because that returns without a
  // value and this lambda returns one.
  const QByteArray withShortRecord = [&] {
    QFile f(QStringLiteral(NOAH_DEMO_CLIENT));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    QJsonArray clients = root["clients"].toArray();
    QJsonObject client = clients[0].toObject();
    QJsonArray sessions = client["sessions"].toArray();
    QJsonObject session = sessions[0].toObject();
    QJsonArray actions = session["actions"].toArray();
    actions.append(shortRecord);
    session["actions"] = actions;
    sessions[0] = session;
    client["sessions"] = sessions;
    clients[0] = client;
    root["clients"] = clients;
    return QJsonDocument(root).toJson();
  }();
  const QByteArray noAudiogram = R"({"clients":[{"firstName":"Ada","lastName":"Byron","sessions":[{"actions":[]}]}]})";
  struct Case {
    const char* name;
    QByteArray fixture;
    const char* boxSays;  // empty: message 109
    bool quit;
  } const cases[] = {
      {"close during the damaged record's note", withShortRecord, "damaged", false},
      {"quit during the damaged record's note", withShortRecord, "damaged", true},
      {"close during the missing audiogram's warning", noAudiogram, "", false},
      {"quit during the missing audiogram's warning", noAudiogram, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    ASSERT_TRUE(host.LoadFixture(c.fixture));
    QString error;
    ASSERT_TRUE(standin::InstallModule(host, FITMOD_PATH, CLSID_NoahMainFrm, &error)) << error.toStdString();
    // Taken before the module opens, to compare with the client afterwards.
    const QJsonValue before = host.Dump()["clients"];
    standin::StandInWindow window(host);
    window.show();
    QStringList texts, okCaptions;
    bool acted = false;
    QTimer watch;
    watch.setInterval(5);
    // The first box stays open while the host closes or the application
    // quits; the host's close question that comes then is answered No.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      auto* ok = box->findChild<QPushButton*>("OK");
      if (!acted) {
        acted = true;
        if (auto* message = box->findChild<QLabel*>("Message")) texts << message->text();
        okCaptions << (ok ? ok->text() : QString());
        // Queued so that this handler returns first. The timer can then fire again and answer the
        // close question that RequestClose brings up while the first box is still open.
        QTimer::singleShot(0, [&] {
          if (c.quit)
            QCoreApplication::quit();
          else
            EXPECT_TRUE(window.RequestClose());
        });
        return;
      }
      if (auto* no = box->findChild<QPushButton*>("No"))
        no->click();
      else if (ok)
        ok->click();
    });
    watch.start();
    // Opening is queued because it has to run inside the event loop: quit has no effect before
    // exec is running, and the call does not return while a box of the start is open.
    QTimer::singleShot(0, [&] { ASSERT_EQ(window.OpenModule(host.modules[0].clsid), S_OK); });
    if (c.quit) {
      QApplication::exec();
      // After a quit the window is still there, so the module is closed by hand, without asking it
      // first.
      window.CloseModule();
    } else {
      for (int i = 0; i < 6000 && !(acted && !window.ModuleOpen()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      // Some more passes give any queued rest of the start the chance to run, so that the checks
      // below would see it.
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    watch.stop();
    EXPECT_TRUE(acted);
    EXPECT_FALSE(window.ModuleOpen());
    ASSERT_FALSE(texts.isEmpty());
    // With an empty text only the fact that a box came is checked, not its wording.
    if (*c.boxSays) {
      EXPECT_TRUE(texts[0].contains(c.boxSays)) << texts[0].toStdString();
    }
    ASSERT_FALSE(okCaptions.isEmpty());
    // A box without an OK button leaves an empty caption in the list, so it fails here as well.
    EXPECT_FALSE(okCaptions[0].isEmpty()) << "the box's button has its caption";
    // Nothing of the start went on after the box.
    EXPECT_EQ(window.findChild<QWidget*>("MainFrm"), nullptr);
    EXPECT_EQ(host.Dump()["clients"], before);
    // The close came while the module's code ran; the host frees it when idle.
    CoFreeUnusedLibraries();
    EXPECT_EQ(dlopen(FITMOD_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "every form and object is gone";
  }
}

}  // namespace
}  // namespace noah::module
