/*
 * Shows and edits one client with the session and both ears' audiograms. Build creates the
 * controls; LoadFields and ShowSession fill them from the tables and the session image, and user
 * events carry changes back. Changes pass through OnChange, which may ask for consent, create a
 * session record or undo the edit, so handlers check the session flags before they store anything.
 * UpdatingControls silences that gate while code fills the controls. Audiogram values live in
 * SessionImage, air and bone also in WorkAudiogram, and the chart series are redrawn from the
 * image. Side 1 is right and side 0 left throughout.
 */
#include "patient_info.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audiogram_chart.h"
#include "store/utilities.h"
#include "texts/translate_form.h"
#include "ui/url_opener.h"

namespace fitting::clients {

namespace {

constexpr uint16_t kPreviousUserBit = 1u << 0;
constexpr uint16_t kSingleSidedDeafnessBit = 1u << 3;
// Marks an audiogram position without a value. It lies below kDrawnFrom, so RefillSide skips it; a
// new marker must stay below -19 as well, or deleted points would be drawn again.
constexpr int32_t kNoValue = -66;
constexpr int kDrawnFrom = -19;
constexpr int kPadding = 5;

QString Text(const store::Value& v) { return QString::fromStdString(v.AsString()); }

// A null date becomes empty text instead of being formatted as a number, which leaves the date
// edit blank.
QString DateText(const store::Value& v) {
  if (v.IsNull()) return {};
  return QString::fromStdString(store::FormatDate(v.AsFloat(), '/'));
}

}  // namespace

TPatientInfoFrm::TPatientInfoFrm(ClientScreens& screens, QWidget* parent)
    : QWidget(parent), s_(screens), brand17_(screens.Company() == 17) {
  setObjectName("PatientInfoFrm");
  // Held until the constructor ends, so a change signal raised while the controls are created and
  // set up cannot get past the start of OnChange and ask the user something.
  s_.st.UpdatingControls = true;
  Build();
  s_.g.ScreenState = 0;
  s_.main.SetScreen(0, this);
  ed_computerid->setVisible(s_.st.FeatureSwitch(65));
  btn_delete_session->setEnabled(!s_.Sessions().IsEmpty());
  cb_prevuser->setVisible(!s_.st.FeatureSwitch(69));
  rb_tinnitus->setVisible(s_.st.FeatureSwitch(55));
  // The path is relative, so whether this edit appears depends on the process's current directory.
  ed_AudioR->setVisible(std::filesystem::exists("dslEval.txt"));
  const auto& colors = s_.g.SchemeColors;
  // The four scheme colours form two pairs, right ear at 2 and 3, left ear at 0 and 1. In each
  // pair the higher index is the start of the background and the lower its end.
  AudRightChart->chart().background = colors[3];
  AudRightChart->chart().backgroundEnd = colors[2];
  AudLeftChart->chart().background = colors[1];
  AudLeftChart->chart().backgroundEnd = colors[0];
  if (s_.Clients().IsEmpty()) ClearSessionData(s_.st);
  s_.st.UpdatingControls = false;
}

TPatientInfoFrm::~TPatientInfoFrm() {
  DetachChildren(this);
  // Withdraws the pointer that the constructor registered, so the main window is not left with a
  // screen that no longer exists.
  s_.main.SetScreen(0, nullptr);
}

// Creates an edit and, when a table is given, ties it to a field: the field's size limits the
// input, the entry in bound_ lets LoadFields fill it, and typing goes to EditChanged. Without a
// table the edit is only created, and the caller must fill and connect it itself, as Build does
// for the date of birth.
QLineEdit* TPatientInfoFrm::BoundEdit(const char* name, const char* table, const char* field, int label) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(name);
  edit->setProperty("label", label);
  if (table) {
    const auto& fields = s_.dm.Table(table).Fields();
    for (const auto& f : fields)
      if (store::SameName(f.name, field) && f.size > 0) edit->setMaxLength(f.size);
    bound_.push_back({edit, table, field});
    // The handler captures a copy, because later calls append to bound_ and a reference into the
    // vector could dangle after it grows.
    const Bound bound = bound_.back();
    // textEdited fires for typing but not for setText, so LoadFields can fill the edits without
    // starting a change.
    connect(edit, &QLineEdit::textEdited, this, [this, bound] { EditChanged(bound); });
  }
  return edit;
}

void TPatientInfoFrm::Build() {
  pnl_top = new QWidget(this);
  pnl_top->setObjectName("pnl_top");
  ed_lname = BoundEdit("ed_lname", "newclient_", "lastname", 13);
  ed_fname = BoundEdit("ed_fname", "newclient_", "firstname", 24);
  ed_mi = BoundEdit("ed_mi", "newclient_", "mi_new", 28);
  ed_dob = BoundEdit("ed_dob", nullptr, nullptr, 29);
  // Date order 2 puts the year first; other orders share the mask with the year last. The part
  // after the semicolon makes a space the blank character, so an untouched date holds separators
  // but no digits, which DateOfBirthEdited relies on.
  ed_dob->setInputMask(store::DateOrder() == 2 ? "0000/00/00; " : "00/00/0000; ");
  connect(ed_dob, &QLineEdit::textEdited, this, [this] { DateOfBirthEdited(); });
  ed_address = BoundEdit("ed_address", "newclient_", "address", 30);
  ed_city = BoundEdit("ed_city", "newclient_", "city", 32);
  ed_st = BoundEdit("ed_st", "newclient_", "prov", 33);
  ed_zip = BoundEdit("ed_zip", "newclient_", "postalcode", 34);
  ed_phone = BoundEdit("ed_phone", "newclient_", "phonenumber", 25);
  ed_wph = BoundEdit("ed_wph", "newclient_", "otherphone", 31);
  ed_acctno = BoundEdit("ed_acctno", "newclient_", "accountno", 26);
  ed_email = BoundEdit("ed_email", "p_email_", "email", 2053);
  ed_computerid = BoundEdit("ed_computerid", nullptr, nullptr, 2109);
  ed_computerid->setReadOnly(true);
  connect(ed_lname, &QLineEdit::editingFinished, this, [this] { s_.main.UpdateMainCaption(); });
  connect(ed_fname, &QLineEdit::editingFinished, this, [this] { s_.main.UpdateMainCaption(); });
  ed_email->installEventFilter(this);

  Image1 = new QLabel(pnl_top);
  Image1->setObjectName("Image1");
  Image1->setScaledContents(true);
  Image1->installEventFilter(this);
  // The picture keeps the brand picture's proportions, 56 wide to 27 high.
  constexpr int kPictureHeight = 81;
  // 81 * 56 / 27 gives exactly 168, so the label is 168 by 81. With scaled contents the picture
  // fills the label, and another ratio here would distort it.
  Image1->setFixedSize(static_cast<int>(std::lround(kPictureHeight * 56.0 / 27)), kPictureHeight);
  if (brand17_) {
    // Three rows of fields 3 pixels apart, each caption on its field's left edge.
    struct Field {
      QLineEdit* edit;
      int label, width;
    };
    const std::vector<std::vector<Field>> rows = {
        {{ed_lname, 13, 109}, {ed_fname, 24, 109}, {ed_mi, 28, 40}, {ed_dob, 29, 90}, {ed_phone, 25, 130}},
        {{ed_address, 30, 216}, {ed_email, 2053, 150}, {ed_wph, 31, 118}},
        {{ed_city, 32, 195}, {ed_st, 33, 90}, {ed_zip, 34, 80}, {ed_acctno, 26, 116}}};
    auto* fields = new QVBoxLayout;
    fields->setSpacing(3);
    for (const auto& row : rows) {
      auto* line = new QHBoxLayout;
      line->setSpacing(3);
      for (const Field& f : row) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(1);
        auto* caption = new QLabel(s_.Label(f.label), pnl_top);
        caption->setProperty("tag", f.label);
        f.edit->setFixedWidth(f.width);
        cell->addWidget(caption);
        cell->addWidget(f.edit);
        line->addLayout(cell);
      }
      line->addStretch();
      fields->addLayout(line);
    }
    auto* top = new QHBoxLayout(pnl_top);
    // Equal margins: the picture is as far from the right edge as the last name from the left.
    top->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    top->addLayout(fields);
    top->addStretch();
    top->addWidget(Image1, 0, Qt::AlignVCenter);
  } else {
    auto* top = new QGridLayout(pnl_top);
    const std::pair<QLineEdit*, int> fields[] = {{ed_lname, 13}, {ed_fname, 24},   {ed_mi, 28},      {ed_dob, 29},
                                                 {ed_phone, 25}, {ed_address, 30}, {ed_email, 2053}, {ed_wph, 31},
                                                 {ed_city, 32},  {ed_st, 33},      {ed_zip, 34},     {ed_acctno, 26}};
    // Captions and edits alternate in rows of six. Index 7, ed_wph, has 7 / 6 = 1 and 7 % 6 = 1,
    // so its caption lands in row 2, column 1 and its edit in row 3 below it. The picture then
    // takes column 6 across all four rows.
    for (int i = 0; i < static_cast<int>(std::size(fields)); ++i) {
      auto* caption = new QLabel(s_.Label(fields[i].second), pnl_top);
      caption->setProperty("tag", fields[i].second);
      top->addWidget(caption, (i / 6) * 2, i % 6);
      top->addWidget(fields[i].first, (i / 6) * 2 + 1, i % 6);
    }
    top->addWidget(Image1, 0, 6, 4, 1);
  }

  pnl_middle = new QWidget(this);
  pnl_middle->setObjectName("pnl_middle");
  auto* middle = new QVBoxLayout(pnl_middle);
  auto* sessionLabel = new QLabel(s_.Label(35), pnl_middle);
  sessionLabel->setObjectName("lbl_session");
  ed_session = new QLineEdit(pnl_middle);
  ed_session->setObjectName("ed_session");
  ed_session->setReadOnly(true);
  cb_binfit = new QCheckBox(s_.Label(36), pnl_middle);
  cb_binfit->setObjectName("cb_binfit");
  cb_SSD = new QCheckBox(s_.Label(1050), pnl_middle);
  cb_SSD->setObjectName("cb_SSD");
  cb_prevuser = new QCheckBox(s_.Label(37), pnl_middle);
  cb_prevuser->setObjectName("cb_prevuser");
  auto* rg_edit = new QGroupBox(s_.Label(41), pnl_middle);
  rg_edit->setObjectName("rg_edit");
  auto* kinds = new QVBoxLayout(rg_edit);
  rb_htlR = new QRadioButton(s_.Label(42), rg_edit);
  rb_htlR->setObjectName("rb_htlR");
  rb_bcR = new QRadioButton(s_.Label(43), rg_edit);
  rb_bcR->setObjectName("rb_bcR");
  rb_ucl = new QRadioButton(s_.Label(44), rg_edit);
  rb_ucl->setObjectName("rb_ucl");
  rb_tinnitus = new QRadioButton(s_.Label(2072), rg_edit);
  rb_tinnitus->setObjectName("rb_tinnitus");
  // Radio buttons with the same parent exclude each other, so one kind is active at a time.
  // EditKind depends on this, and so do copy and clear when they handle only the checked kind.
  for (QRadioButton* r : {rb_htlR, rb_bcR, rb_ucl, rb_tinnitus}) kinds->addWidget(r);
  rb_htlR->setChecked(true);
  btn_delete_session = new QPushButton(s_.Label(2073), pnl_middle);
  btn_delete_session->setObjectName("btn_delete_session");
  ed_AudioR = new QLineEdit("Tab Delimited", pnl_middle);
  ed_AudioR->setObjectName("ed_AudioR");
  ed_AudioR->installEventFilter(this);
  if (brand17_) {
    // Single-sided deafness under previous user; the edit kinds centred
    // between the boxes and the delete button.
    for (QWidget* w : std::initializer_list<QWidget*>{sessionLabel, ed_session, cb_binfit, cb_prevuser, cb_SSD})
      middle->addWidget(w);
    middle->addStretch();
    middle->addWidget(rg_edit);
    middle->addWidget(ed_AudioR);
    middle->addStretch();
  } else {
    for (QWidget* w :
         std::initializer_list<QWidget*>{sessionLabel, ed_session, cb_binfit, cb_SSD, cb_prevuser, rg_edit, ed_AudioR})
      middle->addWidget(w);
    middle->addStretch();
  }
  middle->addWidget(btn_delete_session);

  // Builds one ear's panel and hands the new controls back through the reference parameters, which
  // are members of the screen. The side number chosen here travels with the handlers and the
  // chart, and later indexes the session arrays directly, so it must stay 1 for right and 0 for
  // left.
  auto sidePanel = [this](int side, QWidget*& panel, QLineEdit*& prod, QLabel*& pnlProd, QLabel*& pnlSN,
                          QLineEdit*& ucl, QLabel*& readout, AudiogramChart*& chart, QPushButton*& copy,
                          QPushButton*& clear) {
    const char* s = side == 1 ? "R" : "L";
    panel = new QWidget(this);
    panel->setObjectName(side == 1 ? "pnl_right" : "pnl_left");
    auto* box = new QVBoxLayout(panel);
    auto* device = new QGroupBox(s_.Label(side == 1 ? 38 : 40), panel);
    auto* deviceRows = new QGridLayout(device);
    prod = new QLineEdit(device);
    prod->setObjectName(QStringLiteral("ed_prod%1").arg(s));
    prod->setReadOnly(true);
    pnlProd = new QLabel("---", device);
    pnlProd->setObjectName(QStringLiteral("pnl_Prod%1").arg(s));
    pnlSN = new QLabel(device);
    pnlSN->setObjectName(QStringLiteral("pnl_SN%1").arg(s));
    // The edit or the panel shows the product, never both.
    deviceRows->addWidget(prod, 0, 0, 1, 2);
    deviceRows->addWidget(pnlProd, 0, 0, 1, 2);
    deviceRows->addWidget(new QLabel(s_.Label(39), device), 1, 0);
    deviceRows->addWidget(pnlSN, 1, 1);
    deviceRows->setColumnStretch(1, 1);
    box->addWidget(device);
    chart = new AudiogramChart(side, panel);
    chart->setObjectName(side == 1 ? "AudRightChart" : "AudLeftChart");
    chart->setMinimumSize(300, 260);
    box->addWidget(chart, 1);
    auto* row = new QHBoxLayout;
    auto* uclCaption = new QLabel(s_.Label(44), panel);
    uclCaption->setObjectName(QStringLiteral("lbl_ucl%1").arg(s));
    row->addWidget(uclCaption);
    ucl = new QLineEdit(panel);
    ucl->setObjectName(QStringLiteral("ed_ucl%1").arg(s));
    ucl->setMaxLength(3);
    ucl->setFixedWidth(48);
    row->addWidget(ucl);
    readout = new QLabel(panel);
    readout->setObjectName(QStringLiteral("lbl_aud%1").arg(s));
    row->addWidget(readout, 1);
    copy = new QPushButton(side == 1 ? "Copy >>" : "<< Copy", panel);
    copy->setObjectName(QStringLiteral("btn_copy%1").arg(s));
    clear = new QPushButton(side == 1 ? "Clear Right" : "Clear Left", panel);
    clear->setObjectName(QStringLiteral("btn_clear%1").arg(s));
    row->addWidget(copy);
    row->addWidget(clear);
    box->addLayout(row);
    QLineEdit* box_ = ucl;
    connect(ucl, &QLineEdit::textEdited, this, [this, box_] { ed_uclChange(box_); });
    connect(copy, &QPushButton::clicked, this, [this, side] { btn_copyClick(side); });
    connect(clear, &QPushButton::clicked, this, [this, side] { btn_clearClick(side); });
    AudiogramChart* c = chart;
    // The chart reports raw pixel positions; turning them into frequency and level is left to the
    // handlers, which use the chart's own rectangle for it.
    chart->onMouseDown = [this, c](QPointF pixel, Qt::MouseButton button) { ChartMouseDown(c, pixel, button); };
    chart->onMouseMove = [this, c](QPointF pixel) { AudChartMouseMove(c, pixel); };
  };
  sidePanel(1, pnl_right, ed_prodR, pnl_ProdR, pnl_SNR, ed_uclR, lbl_audR, AudRightChart, btn_copyR, btn_clearR);
  sidePanel(0, pnl_left, ed_prodL, pnl_ProdL, pnl_SNL, ed_uclL, lbl_audL, AudLeftChart, btn_copyL, btn_clearL);

  auto* body = new QHBoxLayout;
  body->addWidget(pnl_right, 1);
  body->addWidget(pnl_middle);
  body->addWidget(pnl_left, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnl_top);
  layout->addLayout(body, 1);
  if (brand17_) {
    // Padding 5 all round; the middle panel half that far from the right panel.
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kPadding);
    body->setSpacing(0);
    // (5 + 1) / 2 gives 3 pixels between the right and middle panels. Inserting this gap moves the
    // middle panel to index 2, so the next gap has to go in at index 3 to fall before the left
    // panel.
    body->insertSpacing(1, (kPadding + 1) / 2);
    body->insertSpacing(3, kPadding);
    for (QWidget* panel : {pnl_right, pnl_left}) panel->layout()->setContentsMargins(0, 0, 0, 0);
    pnl_middle->layout()->setContentsMargins(0, 8, 0, 0);
    rg_edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  }

  connect(cb_binfit, &QCheckBox::clicked, this, [this] { cb_binfitClick(); });
  connect(cb_prevuser, &QCheckBox::clicked, this, [this] { cb_prevuserClick(); });
  connect(cb_SSD, &QCheckBox::clicked, this, [this] { cb_SSDClick(); });
  connect(btn_delete_session, &QPushButton::clicked, this, [this] { btn_delete_sessionClick(); });
}

// ---- the gate

void TPatientInfoFrm::DateOfBirthEdited() {
  // The gate runs before the text is read, because a refused change reloads the edit with the
  // stored date. SessionModified is then still false and nothing is stored.
  OnChange(ed_dob);
  if (!s_.st.SessionModified) return;
  auto& clients = s_.Clients();
  if (clients.IsEmpty()) return;
  const QString text = ed_dob->text();
  const int digits = static_cast<int>(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }));
  const auto date = store::ParseDate(text.toStdString(), '/');
  // A date typed to its last digit that is no day of the calendar is refused
  // and the stored one shown again; a part-typed date changes nothing yet.
  if (digits == 8 && !date) {
    const QString stored = DateText(clients.Get("dob"));
    s_.InformText("\"" + text.trimmed() + "\" is not a date.");
    // setText does not emit textEdited, so showing the stored date does not call this handler
    // again.
    ed_dob->setText(stored);
    return;
  }
  // One to seven digits leave the stored date alone. No digits at all means the user emptied the
  // edit, and a null is stored below.
  if (digits != 0 && !date) return;
  if (clients.State() == store::DatasetState::Browse) clients.Edit();
  clients.Set("dob", date ? store::Value(*date) : store::Value());
}

void TPatientInfoFrm::RefreshNames() {
  s_.st.ClientDisplayName = (ed_lname->text() + ", " + ed_fname->text()).toStdString();
  auto& sessions = s_.Sessions();
  if (!sessions.IsEmpty()) s_.st.SessionDateText = SessionDateOf(sessions["sessiondate"].AsFloat()).toStdString();
}

// The gate for user changes. Once the session is modified it only refreshes the names. Otherwise
// it adds a client if there is none, makes a session record for a sender that is not a line edit,
// or asks for consent where ConfirmChanges calls for it. Chart and flag handlers pass null, which
// counts as not a line edit. Callers learn the outcome from SessionModified or SessionRecordReady,
// since nothing is returned.
void TPatientInfoFrm::OnChange(QWidget* sender) {
  auto& st = s_.st;
  if (st.UpdatingControls) return;
  if (st.SessionModified) {
    RefreshNames();
    return;
  }
  auto& sessions = s_.Sessions();
  // Remembered before anything can move the sessions cursor, so the same row can be found again
  // after a cancel.
  const double shownDate = sessions.IsEmpty() ? 0 : sessions["sessiondate"].AsFloat();
  if (s_.Clients().IsEmpty()) {
    s_.main.AddCommand();
    return;
  }
  const bool dataEdit = qobject_cast<QLineEdit*>(sender) != nullptr;
  bool goOn = true;
  if (!dataEdit && !st.SessionRecordReady) {
    s_.storage.EnsureSessionRecord(true);
    goOn = st.SessionRecordReady;
  } else if (s_.main.ConfirmChanges() && !s_.AskYes(1)) {
    // Consent was refused: the pending change is cancelled and the screen filled again from the
    // stored data. The flag keeps the refill from re-entering this method.
    st.UpdatingControls = true;
    s_.main.CancelCommand(false);
    const double now = sessions.IsEmpty() ? 0 : sessions["sessiondate"].AsFloat();
    // If the cancel left the cursor on another session, this walks to the row with the date shown
    // before, so the user stays on the same session.
    if (now != shownDate) {
      for (sessions.First(); !sessions.Eof(); sessions.Next())
        if (sessions["sessiondate"].AsFloat() == shownDate) break;
    }
    ResetAndShowSession();
    LoadFields();
    if (sender == ed_dob) ed_phone->setFocus();
    st.UpdatingControls = false;
    return;
  }
  RefreshNames();
  // False only when a session record was needed and could not be made; the session then stays
  // unmodified and callers drop their change.
  if (goOn) {
    s_.main.SetModified(true);
    s_.main.EnableCommands();
  }
}

// Stores typed text once OnChange has let it through. On refusal the edit has already been
// reloaded and SessionModified is false, so the early return keeps the typed text out of the
// table.
void TPatientInfoFrm::EditChanged(const Bound& bound) {
  OnChange(bound.edit);
  if (!s_.st.SessionModified) return;
  auto& clients = s_.Clients();
  if (clients.IsEmpty()) return;
  store::Dataset& table = s_.dm.Table(bound.table);
  // The email address has its own table keyed by client number. A client without a row there gets
  // one at the first keystroke; without the Locate the text would go into whichever client's row
  // is current.
  if (std::string_view(bound.table) == "p_email_") {
    const auto id = clients.Get("clientidno");
    if (!table.Locate("clientidno", {id})) {
      table.Insert();
      table.Set("clientidno", id);
    }
  }
  if (table.State() == store::DatasetState::Browse) table.Edit();
  table.Set(bound.field, bound.edit->text().toStdString());
}

void TPatientInfoFrm::LoadFields() {
  // The old value is put back at the end rather than false, so a caller that is itself filling
  // controls, such as btn_addClick, stays protected afterwards.
  const bool was = s_.st.UpdatingControls;
  s_.st.UpdatingControls = true;
  auto& clients = s_.Clients();
  const bool any = !clients.IsEmpty();
  for (const Bound& b : bound_) {
    QString text;
    if (any && std::string_view(b.table) == "newclient_") text = Text(clients.Get(b.field));
    if (any && std::string_view(b.table) == "p_email_") {
      // With no email row for this client the Locate fails and the edit is emptied, so the
      // previous client's address does not linger.
      auto& email = s_.dm.Table("p_email_");
      if (email.Locate("clientidno", {clients.Get("clientidno")})) text = Text(email.Get("email"));
    }
    b.edit->setText(text);
  }
  ed_dob->setText(any ? DateText(clients.Get("dob")) : QString());
  // Integer division drops the last four digits of the client number: 1230045 is shown as 123.
  ed_computerid->setText(any ? QString::number(clients["clientidno"].AsInteger() / 10000) : QString());
  auto& sessions = s_.Sessions();
  ed_session->setText(sessions.IsEmpty() ? QString() : SessionDateOf(sessions["sessiondate"].AsFloat()));
  s_.st.UpdatingControls = was;
}

// ---- flags and numbers

void TPatientInfoFrm::SetFlagBoxes() {
  const auto& image = s_.st.SessionImage;
  // setChecked does not emit clicked, so setting the boxes here does not lead back into FlagClick.
  cb_binfit->setChecked(image.Binaural == 1);
  cb_prevuser->setChecked(image.ClientFlags & kPreviousUserBit);
  cb_SSD->setChecked(image.ClientFlags & kSingleSidedDeafnessBit);
}

// Writes one checkbox into the session image; bit -1 stands for the separate Binaural value and
// other numbers for a bit of ClientFlags. The image belongs to a session record, so one is opened
// first if none is ready.
void TPatientInfoFrm::FlagClick(QCheckBox* box, int bit) {
  auto& st = s_.st;
  if (st.UpdatingControls) return;
  if (!st.SessionRecordReady) {
    // With SessionModified set, OnChange would return after refreshing the names and make no
    // record. Lowering it sends the call down the path that does.
    st.SessionModified = false;
    OnChange(nullptr);
    if (!st.SessionModified) {
      // No record was opened, so the click is undone by setting the boxes from the unchanged
      // image.
      st.UpdatingControls = true;
      SetFlagBoxes();
      st.UpdatingControls = false;
      return;
    }
  }
  OnChange(nullptr);
  auto& image = st.SessionImage;
  if (bit < 0) {
    image.Binaural = box->isChecked() ? 1 : 0;
    return;
  }
  // Bit 3 gives mask 8. OR sets that bit and AND with the complement clears it, while the other
  // client flags keep their values.
  const auto mask = static_cast<uint16_t>(1u << bit);
  image.ClientFlags = box->isChecked() ? static_cast<uint16_t>(image.ClientFlags | mask)
                                       : static_cast<uint16_t>(image.ClientFlags & ~mask);
}

void TPatientInfoFrm::cb_binfitClick() { FlagClick(cb_binfit, -1); }
void TPatientInfoFrm::cb_prevuserClick() { FlagClick(cb_prevuser, 0); }
void TPatientInfoFrm::cb_SSDClick() { FlagClick(cb_SSD, 3); }

void TPatientInfoFrm::ed_uclChange(QLineEdit* box) {
  // Digits only, typed or pasted, at most three.
  QString digits;
  for (QChar c : box->text())
    if (c >= '0' && c <= '9') digits += c;
  digits.truncate(3);
  // The text is replaced only if something was filtered out, as in "1a2" becoming "12". Ordinary
  // typing then keeps its cursor position, which setText would move to the end.
  if (digits != box->text()) box->setText(digits);
  OnChange(box);
  bool ok = false;
  const int value = digits.toInt(&ok);
  // Emptied text fails the conversion and is stored as 0. Index 1 is the right ear.
  s_.st.UclValues[box == ed_uclR ? 1 : 0] = ok ? value : 0;
}

// The handlers run in addition to normal processing: the event is passed on, so the edits still
// gain focus and select text on a double click.
bool TPatientInfoFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ed_email && event->type() == QEvent::MouseButtonDblClick) ed_emailDblClick();
  if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) Image1DblClick();
  if (watched == ed_AudioR && event->type() == QEvent::FocusIn) ed_AudioREnter();
  if (watched == ed_AudioR && event->type() == QEvent::FocusOut) ed_AudioRExit();
  return QWidget::eventFilter(watched, event);
}

void TPatientInfoFrm::Image1DblClick() { s_.InformText(QStringLiteral("hold")); }

void TPatientInfoFrm::ed_emailDblClick() {
  const QString address = ed_email->text().trimmed();
  if (address.isEmpty()) return;
  ui::OpenUrl(QUrl(QStringLiteral("mailto:") + address));
}

// ---- client and session commands

void TPatientInfoFrm::btn_addClick() {
  auto& st = s_.st;
  // Unsaved changes are settled before a new client is inserted. Cancel leaves everything as it
  // was, yes saves first, and no discards the changes.
  const int answer = s_.storage.AskSaveChanges();
  if (answer == kAnswerCancel) return;
  if (answer == kAnswerYes) {
    auto& sessions = s_.Sessions();
    if (sessions.State() != store::DatasetState::Browse) sessions.Post();
    s_.main.SaveCommand();
    // A modified flag still set after the save means the changes are still open, so no new client
    // is added on top of them.
    if (st.SessionModified) return;
  } else if (answer == kAnswerNo) {
    s_.main.CancelCommand(false);
  }
  st.UpdatingControls = true;
  auto& clients = s_.Clients();
  // The empty row is posted at once and its number read afterwards as the current client. The name
  // and other fields are filled in by later edits.
  clients.Insert();
  clients.Post();
  auto& sessions = s_.Sessions();
  if (sessions.State() != store::DatasetState::Browse) sessions.Post();
  s_.g.CurrentClientId = static_cast<int32_t>(clients["clientidno"].AsInteger());
  ClearSessionData(st);
  ClearCharts();
  for (QLineEdit* e : {ed_prodR, ed_prodL, ed_uclR, ed_uclL}) e->clear();
  pnl_ProdR->clear();
  pnl_ProdL->clear();
  st.SavePending = true;
  st.SessionRecordReady = false;
  LoadFields();
  ed_lname->setFocus();
  s_.main.UpdateMainCaption();
  s_.g.NewClientPending = true;
  // FormShow holds SuppressGenderClick while it runs, so an add made from inside it does not start
  // a second show. In the other direction, addingClient_ stops the FormShow called here from
  // adding a client.
  if (!SuppressGenderClick && !addingClient_) {
    // Showing again refreshes the screen; that show must not add a second client.
    addingClient_ = true;
    hide();
    show();
    FormShow();
    addingClient_ = false;
  }
  pnl_SNR->clear();
  pnl_SNL->clear();
  st.UpdatingControls = false;
  // Set last, after the refresh, so that FormShow did not take the new client for an edited
  // session. From here typing passes OnChange without the question.
  st.SessionModified = true;
}

void TPatientInfoFrm::btn_deleteClick() {
  if (!s_.AskYes(89)) return;
  s_.st.UpdatingControls = true;
  s_.dm.DeleteCurrentClient();
  auto& clients = s_.Clients();
  // Moves to the first remaining client so that the session and fields shown next belong to an
  // existing row. If none is left, the fields go blank and the client list opens.
  if (!clients.IsEmpty()) clients.First();
  ResetAndShowSession();
  LoadFields();
  s_.main.EnableCommands();
  s_.st.UpdatingControls = false;
  if (clients.IsEmpty()) s_.main.ShowClientList();
}

void TPatientInfoFrm::btn_delete_sessionClick() {
  auto& sessions = s_.Sessions();
  if (sessions.IsEmpty() || !s_.AskYes(8)) return;
  sessions.Delete();
  s_.dm.SaveTable(sessions);
  // Showing with reload loads the newest session that remains.
  if (!sessions.IsEmpty())
    sessions.First();
  else
    ClearSessionData(s_.st);
  ShowSession(!sessions.IsEmpty());
  LoadFields();
  btn_delete_session->setEnabled(!sessions.IsEmpty());
}

// Redraws the session part of the screen. With reload the session is first read from storage into
// the session image; without it the image is shown as it stands, which keeps unsaved edits. With
// no sessions the charts stay empty.
void TPatientInfoFrm::ShowSession(bool reload) {
  auto& st = s_.st;
  ClearCharts();
  auto& sessions = s_.Sessions();
  if (reload && !sessions.IsEmpty()) {
    try {
      s_.storage.LoadSession(true);
    } catch (const SessionValueError& e) {
      // Nothing of the session shown before stays on the screen.
      ClearSessionData(st);
      // Client number and session date identify the refused row. If RefusalTold already holds this
      // pair, the message is left out this time.
      const std::pair<int32_t, double> row{static_cast<int32_t>(s_.Clients()["clientidno"].AsInteger()),
                                           sessions["sessdate_asfloat"].AsFloat()};
      if (s_.g.RefusalTold != row) s_.InformText(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
      s_.InformText(QString::fromStdString(e.what()));
    }
    // Cleared after each reload, so a later refusal of the same row is reported again.
    s_.g.RefusalTold.reset();
  }
  st.UpdatingControls = true;
  ed_prodR->clear();
  ed_prodL->clear();
  if (!sessions.IsEmpty()) {
    ShowAudiogramSeries();
    st.UclValues = st.SessionImage.UclValue;
    ed_uclR->setText(QString::number(st.UclValues[1]));
    ed_uclL->setText(QString::number(st.UclValues[0]));
    ShowProductNames();
  }
  SetFlagBoxes();
  // Ends false whatever it was on entry. The callers here go on to LoadFields, which raises the
  // flag for itself.
  st.UpdatingControls = false;
  update();
}

// Clearing first matters when the client has no sessions: ShowSession then loads nothing, and the
// previous client's values would stay in the session image.
void TPatientInfoFrm::ResetAndShowSession() {
  ClearSessionData(s_.st);
  ShowSession(true);
}

// Joins the item names for the device codes of each ear; a first code of 0 means no device and
// gives empty text. The company decides which codes are looked up and in which order. Empty names
// are skipped, so "A", "" and "C" become "A C". The panel shows "---" where the edit stays empty.
void TPatientInfoFrm::ShowProductNames() {
  for (int side = 0; side < 2; ++side) {
    const TDeviceCodes& codes = s_.st.SessionImage.DeviceCodes[side];
    QString text;
    if (codes[0] != 0) {
      std::vector<std::pair<int, int>> steps;  // type, device code index
      if (s_.Company() == 6)
        steps = {{3, 2}, {2, 1}, {1, 0}};
      else if (s_.Company() == 17 || s_.Company() == 23)
        steps = {{3, 2}};
      else
        steps = {{1, 0}, {2, 1}, {3, 2}};
      for (auto [type, index] : steps) {
        const std::string name = s_.dm.GetItemName(type, codes[index]);
        if (!name.empty()) text += ' ' + QString::fromStdString(name);
      }
    }
    (side == 1 ? ed_prodR : ed_prodL)->setText(text.trimmed());
    (side == 1 ? pnl_ProdR : pnl_ProdL)->setText(text.trimmed().isEmpty() ? "---" : text.trimmed());
  }
}

bool TPatientInfoFrm::ValidateClient() {
  // The stored field, not the edit: what the save would write.
  auto& clients = s_.Clients();
  // With no client the name counts as empty, like one made of spaces only. A modified session is
  // then refused with a message, while an unmodified one passes because there is nothing to save.
  const std::string last = clients.IsEmpty() ? std::string() : clients["lastname"].AsString();
  if (!s_.st.SessionModified || !QString::fromStdString(last).trimmed().isEmpty()) return true;
  s_.Inform(5);
  return false;
}

void TPatientInfoFrm::ApplyTexts() {
  texts::TranslateForm(s_.texts, this, {});
  for (AudiogramChart* chart : {AudRightChart, AudLeftChart}) {
    chart->chart().yAxis.title = s_.Label(911);
    chart->chart().xAxis.title = s_.Label(46);
    // ApplyTexts runs at each show, so the labels of the previous run are removed before new ones
    // are added.
    chart->chart().xAxis.labels.clear();
    AddFreqAxisLabels(chart->chart().xAxis, QString::fromStdString(s_.st.UserDecimalSeparator));
    chart->contentChanged();
  }
  if (s_.Company() != 21 && s_.Company() != 23) {
    if (s_.texts.LocateImage(2)) {
      const std::string blob = s_.dm.Table("tcds_").Get("image").AsString();
      // An empty or undecodable image leaves the current picture in place; the label is cleared
      // only when no image is found. Companies 21 and 23 do not get here at all.
      QPixmap picture;
      if (!blob.empty() &&
          picture.loadFromData(reinterpret_cast<const uchar*>(blob.data()), static_cast<uint>(blob.size()), "PNG"))
        Image1->setPixmap(picture);
    } else {
      Image1->clear();
    }
  }
  ShowProductNames();
}

void TPatientInfoFrm::FormShow() {
  auto& st = s_.st;
  st.UpdatingControls = false;
  SuppressGenderClick = true;
  for (AudiogramChart* chart : {AudRightChart, AudLeftChart}) {
    SetAudiogramLevels(chart->chart().yAxis, s_.g.AudiogramAxisMin, s_.g.AudiogramAxisMax);
  }
  // The working rows start as copies of the session's air and bone rows. They are kept apart
  // because UpdateTinnitusArrows fills gaps in the working air row, and those filled values must
  // not look like measured ones in the session.
  for (int side = 0; side < 2; ++side)
    for (int kind = 0; kind < 2; ++kind) st.WorkAudiogram[side][kind] = st.SessionImage.Audiogram[side][kind];
  // A modified session is shown without reloading, since a reload would overwrite unsaved edits. A
  // pending or missing client leads to an add, unless btn_addClick made this call. Otherwise the
  // stored session is read again.
  if (st.SessionModified) {
    ShowSession(false);
  } else if (s_.g.NewClientPending || s_.Clients().IsEmpty()) {
    if (!addingClient_) s_.main.AddCommand();
  } else {
    ShowSession(true);
  }
  LoadFields();
  ApplyTexts();
  pnl_SNL->setText(QString::fromStdString(st.SerialNoL));
  pnl_SNR->setText(QString::fromStdString(st.SerialNoR));
  const int company = s_.Company();
  // Companies 6, 17 and 20 to 50 show the product in the label panel, others in the edit. Both sit
  // in the same grid cell, so the two visibilities must stay opposite.
  const bool panels = company == 6 || company == 17 || (company >= 20 && company <= 50);
  pnl_ProdR->setVisible(panels);
  pnl_ProdL->setVisible(panels);
  ed_prodR->setVisible(!panels);
  ed_prodL->setVisible(!panels);
  if (company == 17) {
    // Only the air and bone choices remain.
    rb_ucl->hide();
    rb_tinnitus->hide();
    // Runs at each show for this company, so bone is selected again even if the user had switched
    // to air before.
    rb_bcR->setChecked(true);
    cb_SSD->show();
    for (QWidget* w : std::initializer_list<QWidget*>{ed_uclR, ed_uclL, findChild<QLabel*>("lbl_uclR"),
                                                      findChild<QLabel*>("lbl_uclL")})
      w->hide();
  }
  SuppressGenderClick = false;
}

bool TPatientInfoFrm::FormClose() {
  auto& st = s_.st;
  // While the main form is busy the screen is only hidden: nothing is saved, and false tells the
  // caller so.
  if (s_.g.MainFormBusy) {
    hide();
    return false;
  }
  if (st.SessionModified) {
    auto& clients = s_.Clients();
    // The client row is posted before the session is saved, so pending client edits are in the
    // table by then.
    if (clients.State() != store::DatasetState::Browse) clients.Post();
    s_.storage.SaveSession();
    s_.g.NewClientPending = false;
    if (st.SessionRecordReady) {
      auto& sessions = s_.Sessions();
      sessions.Edit();
      sessions.Set("MRFlag", true);
      sessions.Post();
      // The record is finished with, so the next audiogram or flag change has to open one again
      // through the gate.
      st.SessionRecordReady = false;
    }
  }
  return true;
}

void TPatientInfoFrm::FormResize() {}

void TPatientInfoFrm::ed_AudioREnter() { ed_AudioR->clear(); }

void TPatientInfoFrm::ed_AudioRExit() {
  auto& audiogram = s_.st.SessionImage.Audiogram;
  audiogram[1][0].fill(kNoValue);
  const QStringList values = ed_AudioR->text().split('\t');
  // Ten values fit at 250 Hz to 8 kHz; more are ignored.
  for (int i = 0; i < values.size() && i < 10; ++i) {
    // Rounds to a whole level, with halves going to the even neighbour in the default mode: 42.5
    // gives 42. The first value is stored at index 1, so index 0 of the right row keeps the
    // no-value mark.
    const int value = static_cast<int>(std::nearbyint(values[i].trimmed().toDouble()));
    audiogram[0][0][i + 1] = value;
    audiogram[1][0][i + 1] = value;
  }
}

// ---- audiogram entry

void TPatientInfoFrm::ClearCharts() {
  // Empties only what is drawn. The session and working rows keep their values, and RefillSide can
  // bring the points back.
  for (AudiogramChart* chart : {AudRightChart, AudLeftChart}) {
    for (auto& series : chart->chart().series) series.clear();
    chart->tinnitusArrows.clear();
    chart->contentChanged();
  }
}

AudiogramKind TPatientInfoFrm::EditKind() const {
  if (rb_htlR->isChecked()) return AudiogramKind::Air;
  if (rb_bcR->isChecked()) return AudiogramKind::Bone;
  if (rb_ucl->isChecked()) return AudiogramKind::Ucl;
  return AudiogramKind::Tinnitus;
}

// Rebuilds one ear's four series from the session image. Call it after changing whole rows; single
// points are edited in the series directly by SetAudiogramPoint and DeletePoint.
void TPatientInfoFrm::RefillSide(int side) {
  AudiogramChart* chart = ChartOf(side);
  const auto& image = s_.st.SessionImage;
  // The order must match the series numbers, which DeletePoint and ChartMouseDown convert to and
  // from AudiogramKind. UCL comes third although it is row 1 of ExtraAudiometry, and tinnitus last
  // although it is row 0.
  const std::array<const std::array<int32_t, kAudiogramPoints>*, 4> rows = {
      &image.Audiogram[side][0], &image.Audiogram[side][1], &image.ExtraAudiometry[side][1],
      &image.ExtraAudiometry[side][0]};
  for (int kind = 0; kind < 4; ++kind) {
    auto& series = chart->chart().series[kind];
    series.clear();
    for (int i = 0; i < kAudiogramPoints; ++i)
      if ((*rows[kind])[i] >= kDrawnFrom) series.add(FreqIndexToAxis(i), (*rows[kind])[i]);
  }
  UpdateTinnitusArrows(side);
  chart->contentChanged();
}

void TPatientInfoFrm::UpdateTinnitusArrows(int side) {
  AudiogramChart* chart = ChartOf(side);
  chart->tinnitusArrows.clear();
  const auto& tinnitus = chart->Of(AudiogramKind::Tinnitus).points;
  // Without tinnitus points there is nothing to mark, and without air points nothing to compare
  // with, so the old arrows are just removed.
  if (tinnitus.empty() || chart->Of(AudiogramKind::Air).points.empty()) return;
  // The arrows compare with the completed working air row.
  auto& work = s_.st.WorkAudiogram[side][0];
  // Fills the working row in place, so after this it may hold levels the user never entered. The
  // session image is not touched.
  FillMissingPoints(work.data(), kAudiogramPoints - 1);
  for (const auto& pt : tinnitus) {
    // The axis position is passed in tenths as a whole number: a position of 2.5 becomes 25.
    const int index = AxisTenthsToFreqIndex(static_cast<int>(std::trunc(RoundToHalf(pt.x) * 10)));
    const int level = static_cast<int>(pt.y);
    const int threshold = work[std::min(index, kAudiogramPoints - 1)];
    if (threshold == level) continue;
    // A threshold of 40 against a tinnitus level of 30 gives 1, the reverse gives -1, and equal
    // levels get no arrow.
    chart->tinnitusArrows.push_back({QPointF(pt.x, pt.y), threshold > level ? 1 : -1});
  }
}

void TPatientInfoFrm::ShowAudiogramSeries() {
  for (int side = 0; side < 2; ++side) RefillSide(side);
}

// Null lets OnChange create a missing session record. If the session is already modified, OnChange
// only refreshes the names, and the answer is whether a record was ready before the call.
bool TPatientInfoFrm::SessionGateOpen() {
  OnChange(nullptr);
  return s_.st.SessionRecordReady;
}

void TPatientInfoFrm::ChartMouseDown(AudiogramChart* chart, QPointF pixel, Qt::MouseButton button) {
  const QRectF plot = chart->Plot();
  if (button == Qt::RightButton) {
    // A right click may miss the plot by up to 5 pixels at the top, bottom or right, so points
    // drawn on the border can still be hit.
    if (pixel.x() >= plot.right() + 5 || pixel.y() <= plot.top() - 5 || pixel.y() >= plot.bottom() + 5) return;
    // The nearest point of any series is the one clicked.
    auto hit = chart->chart().hitPoint(pixel, QRectF(chart->rect()), 6);
    if (hit) DeletePoint(chart, static_cast<AudiogramKind>(hit->series), pixel);
    return;
  }
  if (!plot.contains(pixel)) return;
  auto& st = s_.st;
  if (!st.SessionRecordReady) {
    auto& clients = s_.Clients();
    if (clients.State() != store::DatasetState::Browse) clients.Post();
    // SessionModified is lowered so that OnChange goes on to create the record instead of
    // returning early. If none results, both flags are put back, so earlier unsaved changes still
    // count as unsaved.
    const bool modified = st.SessionModified, pending = st.SavePending;
    st.SessionModified = false;
    OnChange(nullptr);
    if (!st.SessionRecordReady) {
      st.SessionModified = modified;
      st.SavePending = pending;
      return;
    }
  }
  if (button != Qt::LeftButton) return;
  SetAudiogramPoint(chart, pixel, EditKind());
}

// Air and bone go into the session and its working copy; tinnitus and UCL
// have no working copy.
void TPatientInfoFrm::StoreValue(int side, AudiogramKind kind, int index, int32_t value) {
  auto& image = s_.st.SessionImage;
  switch (kind) {
    case AudiogramKind::Air:
    case AudiogramKind::Bone: {
      const int row = kind == AudiogramKind::Air ? 0 : 1;
      image.Audiogram[side][row][index] = value;
      s_.st.WorkAudiogram[side][row][index] = value;
      break;
    }
    // Row 0 holds tinnitus and row 1 UCL, the same layout RefillSide and btn_copyClick use.
    case AudiogramKind::Tinnitus: image.ExtraAudiometry[side][0][index] = value; break;
    case AudiogramKind::Ucl: image.ExtraAudiometry[side][1][index] = value; break;
  }
}

void TPatientInfoFrm::SetAudiogramPoint(AudiogramChart* chart, QPointF pixel, AudiogramKind kind) {
  const QPointF value = chart->chart().toValue(pixel, QRectF(chart->rect()));
  // EntryPosition turns the clicked position into one where a value may be entered, or returns
  // nothing, and the click is then ignored.
  const auto x = EntryPosition(value.x());
  if (!x) return;
  const int level = RoundToFive(static_cast<int>(std::nearbyint(value.y())));
  auto& series = chart->Of(kind);
  bool moved = false;
  // A position holds one point per series, so a second click there moves the point. The exact
  // comparison relies on stored points lying on the same positions EntryPosition returns.
  for (auto& pt : series.points)
    if (pt.x == *x) {
      pt.y = level;
      moved = true;
    }
  if (!moved) {
    series.add(*x, level);
    // Restores the left-to-right order that RefillSide produces, since the new point was added at
    // the end.
    std::sort(series.points.begin(), series.points.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
  }
  const int side = chart->Side();
  // Stored before the arrows are updated, because those read the working air row written here.
  StoreValue(side, kind, AxisToFreqIndex(*x), level);
  UpdateTinnitusArrows(side);
  chart->contentChanged();
}

void TPatientInfoFrm::DeletePoint(AudiogramChart* chart, AudiogramKind kind, QPointF pixel) {
  const int side = chart->Side();
  // Air on both sides and the left tinnitus series open a session row first.
  const bool gated = kind == AudiogramKind::Air || (kind == AudiogramKind::Tinnitus && side == 0);
  if (gated && !SessionGateOpen()) return;
  // Searched again after the gate, since a refused change can reload the charts, and limited to
  // the clicked kind so an overlapping point of another series is not removed.
  auto hit = chart->chart().hitPoint(pixel, QRectF(chart->rect()), 6, static_cast<int>(kind));
  if (!hit) return;
  auto& series = chart->Of(kind);
  // The index is taken from the point before it is erased; afterwards hit->index would refer to
  // its neighbour or lie past the end.
  const int index = AxisToFreqIndex(series.points[hit->index].x);
  StoreValue(side, kind, index, kNoValue);
  series.points.erase(series.points.begin() + hit->index);
  UpdateTinnitusArrows(side);
  chart->contentChanged();
}

void TPatientInfoFrm::AudChartMouseMove(AudiogramChart* chart, QPointF pixel) {
  if (!s_.st.SessionRecordReady) return;
  const int side = chart->Side();
  AudiogramChart* other = ChartOf(1 - side);
  // Only one chart shows a crosshair at a time, so moving over one ear clears the other's
  // crosshair and readout.
  if (other->chart().crosshair()) {
    other->setCrosshair(std::nullopt);
    (side == 1 ? lbl_audL : lbl_audR)->clear();
  }
  QLabel* readout = side == 1 ? lbl_audR : lbl_audL;
  // Outside the plot area the last crosshair and readout of this chart stay as they were.
  if (!chart->Plot().contains(pixel)) return;
  const QPointF value = chart->chart().toValue(pixel, QRectF(chart->rect()));
  chart->setCrosshair(value);
  const QString label = AxisFrequencyLabel(RoundToHalf(value.x()), QString::fromStdString(s_.st.UserDecimalSeparator));
  readout->setText(label.isEmpty()
                       ? QString()
                       : label + QString::number(RoundToFive(static_cast<int>(std::nearbyint(value.y())))) + "dB");
  lastCrossX_[side] = static_cast<int>(pixel.x());
}

void TPatientInfoFrm::btn_copyClick(int fromSide) {
  if (!SessionGateOpen()) return;
  const int to = 1 - fromSide;
  auto& image = s_.st.SessionImage;
  auto& work = s_.st.WorkAudiogram;
  const bool selective = s_.st.FeatureSwitch(77);
  // With switch 77 on, only the checked kind is copied; otherwise all four are. Empty positions
  // are copied too, so a point missing on the source side disappears on the target side.
  for (int i = 0; i < kAudiogramPoints; ++i) {
    if (!selective || rb_htlR->isChecked()) {
      image.Audiogram[to][0][i] = image.Audiogram[fromSide][0][i];
      work[to][0][i] = work[fromSide][0][i];
    }
    if (!selective || rb_tinnitus->isChecked()) {
      image.ExtraAudiometry[to][0][i] = image.ExtraAudiometry[fromSide][0][i];
      if (selective) work[to][0][i] = work[fromSide][0][i];
    }
    if (!selective || rb_bcR->isChecked()) {
      image.Audiogram[to][1][i] = image.Audiogram[fromSide][1][i];
      work[to][1][i] = work[fromSide][1][i];
    }
    if (!selective || rb_ucl->isChecked()) {
      image.ExtraAudiometry[to][1][i] = image.ExtraAudiometry[fromSide][1][i];
      if (selective) work[to][1][i] = work[fromSide][1][i];
    }
  }
  // Only the receiving ear changed, so only its chart is rebuilt.
  RefillSide(to);
}

void TPatientInfoFrm::btn_clearClick(int side) {
  if (!SessionGateOpen()) return;
  const bool selective = s_.st.FeatureSwitch(77);
  // These kind numbers are the ones ClearAudiogramRows takes: they start at 1 and put tinnitus
  // before UCL, unlike the series order in RefillSide, so the two must not be mixed.
  const std::pair<QRadioButton*, int> kinds[] = {{rb_htlR, 1}, {rb_bcR, 2}, {rb_tinnitus, 3}, {rb_ucl, 4}};
  for (auto [button, kind] : kinds)
    if (!selective || button->isChecked()) ClearAudiogramRows(s_.st, side, kind);
  RefillSide(side);
}

}  // namespace fitting::clients
