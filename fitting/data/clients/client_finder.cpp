/*
 * Runs the client list screen: search edits, a grid over the client table, and a tree of the
 * current client's sessions and work orders. A change of client arrives through the clientScrolled
 * callback, which rebuilds the tree and selects the current session's node. That node fills the
 * shared session state and picks a radio button, which decides the screen that Select opens.
 * holdRefresh_, closing_ and ActiveScreen mute the callback while the code moves cursors itself or
 * the form closes. Leaving the form means setting ScreenState if needed and then calling close(),
 * whose event hands over to the main window.
 */
#include "client_finder.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <vector>

#include "client_search.h"
#include "texts/translate_form.h"
#include "ui/controls.h"

namespace fitting::clients {

namespace {

// One grid column: the client field it shows, and the label number that headerData fetches its
// title by.
struct GridColumn {
  const char* field;
  int width;  // characters
  int label;
};
constexpr GridColumn kColumns[] = {
    {"lastname", 18, 499}, {"firstname", 15, 24}, {"phonenumber", 15, 25}, {"accountno", 15, 26}};
// The computer_id column is not read from a field of that name; data() works it out from the
// client number.
constexpr GridColumn kColumnsWithComputer[] = {{"lastname", 20, 499},
                                               {"firstname", 18, 24},
                                               {"phonenumber", 19, 25},
                                               {"accountno", 15, 26},
                                               {"computer_id", 10, 2110}};

// Session states and their pictures; work orders by type.
constexpr int kStatePicture[] = {1, 1, 2, 3, 5, 6, 7, 4};
// Ties a work order's type to a node state and a label. The state shares its numbering with the
// session states, so it also indexes kStateRadio.
struct WorkOrderKind {
  int type, state, label;
};
constexpr WorkOrderKind kWorkOrders[] = {{4, 4, 220}, {5, 5, 270}, {6, 6, 272}, {2, 7, 274}};
// The radio button of each state, and the screen of each radio button.
constexpr int kStateRadio[] = {0, 1, 4, 4, 2, 3, 5, 6};
// Chained with the tables above, an order of type 2 has state 7, which checks radio button 6 and
// leads to screen 2, the same screen that btn_order opens.
constexpr int kRadioScreen[] = {0, 1, 4, 5, 3, 6, 2};

// The roles under which AddNode stores a TNodeData on column 0, field by field, for NodeData to
// read back. kPicture is the exception: only SessionNode writes it, on the session's top node.
enum NodeRole { kTime = Qt::UserRole, kState, kWorkOrder, kDeviceNamed, kDateText, kClientName, kHasData, kPicture };

QString Text(const store::Value& v) { return QString::fromStdString(v.AsString()); }

// The state pictures: 1 a session (an audiogram sheet), 2 a named device, 3 a
// programmed device, 4-7 the work orders, each a sheet with its own colour.
QIcon StatePicture(int picture) {
  // Icons are drawn on first request, since a QPixmap needs a running application, and then kept.
  // Slot 0 stays empty because a number outside 1 to 7 is turned into 1 first.
  static std::array<QIcon, 8> cache;
  if (picture < 1 || picture > 7) picture = 1;
  if (!cache[picture].isNull()) return cache[picture];
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (picture == 2 || picture == 3) {
    // A processor behind the ear.
    QPainterPath body(QPointF(6, 2));
    body.cubicTo(QPointF(12, 0), QPointF(15, 5), QPointF(11, 11));
    body.cubicTo(QPointF(9, 14), QPointF(6, 15), QPointF(7, 12));
    body.cubicTo(QPointF(10, 8), QPointF(10, 5), QPointF(6, 2));
    p.setPen(QPen(QColor(0x50, 0x58, 0x60), 1));
    p.setBrush(QColor(0xB9, 0xBD, 0xC3));
    p.drawPath(body);
    if (picture == 3) {
      // Programmed: a check mark.
      p.setPen(QPen(QColor(0x1E, 0x8C, 0x3A), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF tick[] = {{1.5, 10}, {4, 13}, {8.5, 7}};
      p.drawPolyline(tick, 3);
    }
  } else {
    // Indexed by picture number. The entries for 0, 2 and 3 are fillers: 0 has been replaced by 1,
    // and 2 and 3 take the branch above.
    static const QColor kSheet[] = {{},
                                    QColor(0xFF, 0xFF, 0xFF),
                                    {},
                                    {},
                                    QColor(0xFF, 0xF0, 0xB3),
                                    QColor(0xFF, 0xD6, 0xB0),
                                    QColor(0xD4, 0xEC, 0xD0),
                                    QColor(0xD6, 0xE4, 0xF7)};
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(kSheet[picture]);
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    if (picture == 1) {
      // An audiogram curve.
      p.setPen(QPen(QColor(0xBA, 0x27, 0x27), 1.4));
      const QPointF curve[] = {{4, 5}, {7, 6}, {9, 9}, {12, 12}};
      p.drawPolyline(curve, 4);
    } else {
      p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
      for (double y : {5.0, 8.0, 11.0}) p.drawLine(QPointF(5, y), QPointF(11, y));
    }
  }
  cache[picture] = QIcon(pixmap);
  return cache[picture];
}

}  // namespace

// The grid reads the client table through a cursor of its own, so painting a
// row never moves the current client.
class ClientGridModel : public QAbstractTableModel {
 public:
  ClientGridModel(ClientScreens& s) : s_(s), rows_(store::Dataset::CloneCursor(s.Clients(), "gridclient_")) {}

  void SetColumns(std::vector<GridColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
  }
  const std::vector<GridColumn>& Columns() const { return columns_; }
  // Gives the grid's cursor the same order as the client table, by index name or by field list,
  // whichever is in use, so that row n is the same record in both. It has to follow each change of
  // index or deletion, or the highlight and the clicks would land on other clients than those
  // shown.
  void Reorder() {
    beginResetModel();
    auto& clients = s_.Clients();
    if (!clients.IndexName().empty())
      rows_->SetIndexName(clients.IndexName());
    else
      rows_->SetIndexFieldNames(clients.IndexFieldNames());
    endResetModel();
  }
  // RecNo counts from 1 and grid rows from 0, hence the offset here and the + 1 wherever a row
  // goes to MoveTo. Callers treat a negative result as no row.
  int CurrentRow() const { return s_.Clients().RecNo() - 1; }

  int rowCount(const QModelIndex& parent) const override {
    // A flat table has no child rows, so a valid parent gives 0. The cast is there because this
    // method is const while the cursor's calls are not.
    return parent.isValid() ? 0 : const_cast<store::Dataset&>(*rows_).RecordCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::BackgroundRole) {
      // The current client is marked by this background and not by a Qt selection, so it follows
      // the table's cursor without a selection to keep in step.
      if (index.row() == CurrentRow()) return s_.g.SchemeColors[5];
      return s_.Company() == 23 ? QColor(Qt::white) : QColor(0xC0, 0xC0, 0xC0);
    }
    if (role != Qt::DisplayRole) return {};
    auto& rows = const_cast<store::Dataset&>(*rows_);
    // Each call positions the grid's own cursor anew, since views ask for cells in no fixed order.
    rows.MoveTo(index.row() + 1);
    const std::string field = columns_[index.column()].field;
    // Drops the last four digits of the client number: 170042 shows as 17.
    if (field == "computer_id") return static_cast<qlonglong>(rows["clientidno"].AsInteger() / 10000);
    return Text(rows.Get(field));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return s_.Label(columns_[section].label);
  }
  // Repaints the row that was current and the one that is now. Pass -1 when the old row is not
  // known; the caller then has to repaint the rest itself.
  void CurrentMoved(int before) {
    for (int row : {before, CurrentRow()})
      if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
  }

 private:
  ClientScreens& s_;
  std::unique_ptr<store::Dataset> rows_;
  std::vector<GridColumn> columns_;
};

// The order matters: Build creates the widgets used further down, the current client is noted for
// Cancel before the index changes, and the scroll callback is installed last. holdRefresh_ stays
// on until FormShow, so no tree is built before the form is ready.
TFindPtntFrm::TFindPtntFrm(ClientScreens& screens, QWidget* parent) : QWidget(parent), s_(screens) {
  setObjectName("FindPtntFrm");
  Build();
  auto& clients = s_.Clients();
  btn_delete->setEnabled(!clients.IsEmpty());
  btn_progoptions->setVisible(s_.Company() == 1);
  // LocateImage leaves tcds_ on the picture's record, so the image field has to be read before
  // anything else moves that table.
  if (s_.texts.LocateImage(3)) {
    QPixmap picture;
    const std::string blob = s_.dm.Table("tcds_").Get("image").AsString();
    picture.loadFromData(reinterpret_cast<const uchar*>(blob.data()), static_cast<uint>(blob.size()), "PNG");
    image1->setPixmap(picture);
  }
  ClearSessionData(s_.st);
  pnl_hideservice->setVisible(s_.st.FeatureSwitch(14) || s_.st.FeatureSwitch(15));
  // 0 stands for no client, and btn_cancelClick then skips going back to one.
  keptClient_ = clients.IsEmpty() ? 0 : static_cast<int32_t>(clients["clientidno"].AsInteger());
  keptSession_ = s_.st.LastSessionTime;
  holdRefresh_ = true;
  // WorkOrderNodes sets a range of client and session date, which needs those two fields to lead
  // the index; the order date then sorts the orders within a session.
  if (s_.dm.HasTable("tworkorder_") && s_.dm.Table("tworkorder_").Active())
    s_.dm.Table("tworkorder_").SetIndexFieldNames("USERAUT;sessiondate;orderdate");
  // The search uses this index as well, so typing straight after opening needs no change of order.
  clients.SetIndexName("lastnameA");
  pnl_left->setVisible(!s_.main.SideBarVisible());
  if (s_.Company() == 17) {
    image1->hide();
    btn_select->hide();
    btn_cancel->hide();
    QFont bold = btn_new->font();
    bold.setBold(true);
    btn_new->setFont(bold);
  }
  // ActiveScreen is -2 only once FormShow has finished its setup, so moves made before that, or by
  // code that holds the refresh, do not rebuild the tree.
  s_.dm.context.clientScrolled = [this] {
    if (s_.g.ActiveScreen == -2 && !holdRefresh_ && !closing_) patntgridRowChanged();
  };
}

TFindPtntFrm::~TFindPtntFrm() {
  DetachChildren(this);
  // The callback captures this form, so it must not stay behind in the data module after the form
  // is gone.
  s_.dm.context.clientScrolled = nullptr;
}

void TFindPtntFrm::Build() {
  auto button = [this](const char* name, int tag) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    return b;
  };
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // textEdited is sent for typing but not for setText or clear(), so when the handler empties
    // the other edits it does not call itself again.
    connect(e, &QLineEdit::textEdited, this, [this, e] { ed_lnameKeyUp(e); });
    return e;
  };
  ed_lname = edit("ed_lname");
  ed_fname = edit("ed_fname");
  ed_homeph = edit("ed_homeph");
  ed_acctno = edit("ed_acctno");

  // The view does not take ownership of its model; model_ keeps it alive.
  model_ = std::make_unique<ClientGridModel>(s_);
  patntgrid = new QTableView(this);
  patntgrid->setObjectName("patntgrid");
  patntgrid->setModel(model_.get());
  patntgrid->setSelectionMode(QAbstractItemView::NoSelection);
  patntgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  patntgrid->verticalHeader()->hide();
  patntgrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  patntgrid->verticalHeader()->setDefaultSectionSize(20);
  patntgrid->horizontalHeader()->setSectionsClickable(true);
  connect(patntgrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { patntgridTitleButtonClick(column); });
  connect(patntgrid, &QTableView::clicked, this, [this](const QModelIndex& index) {
    // The old row is read before the move, because CurrentMoved has to repaint both it and the new
    // one.
    const int before = model_->CurrentRow();
    s_.Clients().MoveTo(index.row() + 1);
    model_->CurrentMoved(before);
  });
  // The handler expects y from the top of the grid with its header, while the viewport starts
  // below the header, so the header height is added.
  connect(patntgrid, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
    patntgridDblClick(patntgrid->viewport()->mapFromGlobal(QCursor::pos()).y() +
                      patntgrid->horizontalHeader()->height());
  });

  tv_ = new QTreeWidget(this);
  tv_->setObjectName("tv_");
  tv_->setHeaderHidden(true);
  // With this policy a right-click arrives as a signal with viewport coordinates, which itemAt
  // takes unchanged.
  tv_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The selected node in the brand's selection colour, as the grid's current row.
  QPalette treeColours = tv_->palette();
  treeColours.setColor(QPalette::Highlight, s_.g.SchemeColors[5]);
  treeColours.setColor(QPalette::HighlightedText, Qt::black);
  tv_->setPalette(treeColours);
  connect(tv_, &QTreeWidget::itemClicked, this, [this] { SelectSessionNode(false); });
  connect(tv_, &QTreeWidget::itemDoubleClicked, this, [this] { tv_DblClick(); });
  connect(tv_, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { tv_RightClick(tv_->itemAt(at)); });

  btn_select = button("btn_select", 0);
  btn_cancel = button("btn_cancel", 191);
  btn_new = button("btn_new", 0);
  btn_patient = button("btn_patient", 0);
  btn_add = button("btn_add", 0);
  btn_delete = button("btn_delete", 0);
  btn_fitting = button("btn_fitting", 0);
  btn_Detect = button("btn_Detect", 0);
  btn_counsel = button("btn_counsel", 0);
  btn_Journal = button("btn_Journal", 0);
  btn_Print = button("btn_Print", 0);
  btn_progoptions = button("btn_progoptions", 0);
  btn_expand = button("btn_expand", 0);
  btn_collapse = button("btn_collapse", 0);
  btn_Journal->hide();
  btn_Detect->hide();
  pnl_hideservice = new QWidget(this);
  pnl_hideservice->setObjectName("pnl_hideservice");
  auto* service = new QVBoxLayout(pnl_hideservice);
  service->setContentsMargins(0, 0, 0, 0);
  // The screen number is captured by value, since it is gone when the click comes. The buttons
  // share pnl_hideservice, so the constructor can hide them as a group.
  auto serviceButton = [&](const char* name, int screen) {
    auto* b = new QPushButton(pnl_hideservice);
    b->setObjectName(name);
    service->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, screen] { btn_serviceClick(screen); });
    return b;
  };
  btn_order = serviceButton("btn_order", 2);
  btn_repair = serviceButton("btn_repair", 4);
  btn_rfc = serviceButton("btn_rfc", 5);
  btn_lnd = serviceButton("btn_lnd", 6);

  // The position in rb is the number that kStateRadio yields and kRadioScreen is indexed by, so
  // buttons and tables have to change together.
  for (int i = 0; i < 7; ++i) {
    rb[i] = new QRadioButton(this);
    rb[i]->setObjectName(QStringLiteral("rb_%1").arg(i));
    QRadioButton* r = rb[i];
    connect(r, &QRadioButton::clicked, this, [this, r] { rb_Click(r); });
  }
  rb[0]->setChecked(true);
  image1 = new QLabel(this);
  image1->setObjectName("image1");
  image1->setAlignment(Qt::AlignCenter);
  pnl_left = new QWidget(this);
  pnl_left->setObjectName("pnl_left");
  pnl_left->setFixedWidth(185);

  // Captions come from the label table; the placeholders show until then.
  const std::pair<QPushButton*, const char*> captions[] = {
      {btn_select, "Select"},   {btn_cancel, "Cancel"},   {btn_new, "New Client"},  {btn_patient, "Client"},
      {btn_add, "Add"},         {btn_delete, "Delete"},   {btn_fitting, "Fitting"}, {btn_Detect, "Detect"},
      {btn_counsel, "Counsel"}, {btn_Journal, "Journal"}, {btn_Print, "Print"},     {btn_progoptions, "Options"},
      {btn_expand, "+"},        {btn_collapse, "-"},      {btn_order, "Order"},     {btn_repair, "Repair"},
      {btn_rfc, "Credit"},      {btn_lnd, "Loaner"}};
  for (auto [b, text] : captions) b->setText(text);
  const char* radioTexts[] = {
      "Client information", "Counselling", "Repair", "Return for credit", "Fitting", "Loaner", "Order"};
  for (int i = 0; i < 7; ++i) rb[i]->setText(radioTexts[i]);

  auto* searchRow = new QGridLayout;
  const std::pair<QLineEdit*, int> edits[] = {{ed_lname, 14}, {ed_fname, 16}, {ed_homeph, 17}, {ed_acctno, 15}};
  int col = 0;
  for (auto [e, label] : edits) {
    auto* caption = new QLabel(this);
    caption->setProperty("tag", label);
    caption->setText(s_.Label(label));
    searchRow->addWidget(caption, 0, col);
    searchRow->addWidget(e, 1, col++);
  }
  auto* treeButtons = new QHBoxLayout;
  treeButtons->addWidget(btn_expand);
  treeButtons->addWidget(btn_collapse);
  treeButtons->addStretch();
  auto* middle = new QVBoxLayout;
  middle->addLayout(searchRow);
  middle->addWidget(patntgrid, 3);
  middle->addLayout(treeButtons);
  middle->addWidget(tv_, 2);
  auto* side = new QVBoxLayout;
  for (QPushButton* b : {btn_patient, btn_add, btn_delete, btn_fitting, btn_Detect, btn_counsel, btn_Journal, btn_Print,
                         btn_progoptions})
    side->addWidget(b);
  side->addWidget(pnl_hideservice);
  for (QRadioButton* r : rb) side->addWidget(r);
  side->addWidget(image1, 1);
  side->addWidget(btn_new);
  side->addWidget(btn_select);
  side->addWidget(btn_cancel);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(pnl_left);
  layout->addLayout(middle, 1);
  layout->addLayout(side);

  connect(btn_select, &QPushButton::clicked, this, [this] { btn_selectClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { btn_cancelClick(); });
  connect(btn_new, &QPushButton::clicked, this, [this] { btn_newClick(); });
  connect(btn_add, &QPushButton::clicked, this, [this] { btn_newClick(); });
  connect(btn_patient, &QPushButton::clicked, this, [this] { btn_patientClick(); });
  connect(btn_counsel, &QPushButton::clicked, this, [this] { btn_counselClick(); });
  connect(btn_fitting, &QPushButton::clicked, this, [this] { btn_fittingclick(); });
  connect(btn_Detect, &QPushButton::clicked, this, [this] { btn_fittingclick(); });
  connect(btn_delete, &QPushButton::clicked, this, [this] { btn_deleteClick(); });
  connect(btn_Journal, &QPushButton::clicked, this, [this] { s_.main.JournalCommand(); });
  connect(btn_Print, &QPushButton::clicked, this, [this] { s_.main.PrintCommand(); });
  connect(btn_progoptions, &QPushButton::clicked, this, [this] { s_.main.OptionsCommand(); });
  connect(btn_expand, &QPushButton::clicked, this, [this] { btn_expandClick(true); });
  connect(btn_collapse, &QPushButton::clicked, this, [this] { btn_expandClick(false); });
}

// Fills the form and then switches the refresh on. The tree is built while holdRefresh_ is still
// set from the constructor, so moving through the sessions cannot start a second build.
void TFindPtntFrm::FormShow() {
  s_.g.ScreenState = kClientListScreen;
  s_.main.UpdateMainCaption();
  s_.dm.Table("tsitem_").SetIndexFieldNames("COMPANYIDNO;LANGIDNO;TYPEIDNO;IDNO");
  auto& sessions = s_.Sessions();
  if (!sessions.IsEmpty()) SelectCurrentSessionNode();
  holdRefresh_ = false;
  // At -10, SetupGridColumns leaves out its own call to patntgridRowChanged, which would build the
  // tree a second time. The value -2 afterwards lets the scroll callback through.
  s_.g.ActiveScreen = -10;
  SetupGridColumns();
  s_.g.ActiveScreen = -2;
  resizegrid();
  // The side panel is requested only on the first show; later shows find the layout in place. A
  // null panel leaves the area empty.
  if (pnl_left->layout() == nullptr) {
    auto* panel = new QVBoxLayout(pnl_left);
    panel->setContentsMargins(0, 0, 0, 0);
    if (QWidget* sidePanel = s_.main.SidePanel(pnl_left)) panel->addWidget(sidePanel);
  }
}

// Builds the tree and selects the current session's node; the preview loads
// leave the session cursor where it was.
void TFindPtntFrm::SelectCurrentSessionNode() {
  auto& sessions = s_.Sessions();
  const bool any = !sessions.IsEmpty();
  // Time and title are read before the build, which walks the session cursor over all rows. The
  // title has to be composed just as SessionNode composes it, because the node is looked up by
  // that text.
  const double time = any ? sessions["sessdate_asfloat"].AsFloat() : 0;
  const QString wanted =
      any ? SessionDateOf(sessions["sessiondate"].AsFloat()) + " - " + Text(sessions["sessionname"].Get()) : QString();
  BuildSessionTree();
  QTreeWidgetItem* node = any ? ui::FindTreeNode(tv_, wanted, true) : nullptr;
  if (node) tv_->setCurrentItem(node);
  // -1 means no session node; SelectSessionNode then falls back to the first radio button.
  nodeState_ = node ? NodeData(node).state : -1;
  SelectSessionNode(false);
  if (any) sessions.Locate("sessdate_asfloat", {time});
}

void TFindPtntFrm::SetupGridColumns() {
  std::vector<GridColumn> columns;
  if (s_.st.FeatureSwitch(65))
    columns.assign(std::begin(kColumnsWithComputer), std::end(kColumnsWithComputer));
  else
    columns.assign(std::begin(kColumns), std::end(kColumns));
  model_->SetColumns(columns);
  model_->Reorder();
  // The captions are translated on the first call only; later calls just set columns, order and
  // widths.
  if (!translated_) {
    translated_ = true;
    texts::TranslateForm(s_.texts, this, {});
  }
  const int width = (patntgrid->width() - 20) / static_cast<int>(columns.size());
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) patntgrid->setColumnWidth(i, width);
  if (s_.g.ActiveScreen != -10) patntgridRowChanged();
}

// Gives one ear's device line: side label, item names and serial number. SessionNode takes an
// empty result to mean that no device is named on that side.
QString TFindPtntFrm::DeviceText(int side, const QString& serial) {
  const TDeviceCodes& codes = s_.st.SessionImage.DeviceCodes[side];
  if (codes[0] == 0) return {};
  // Each pair is an item type and an index into codes, so {1, 0} looks up codes[0] among the items
  // of type 1. Company 6 lists the same pairs in reverse.
  const int order[3][2] = {{1, 0}, {2, 1}, {3, 2}};
  const int order6[3][2] = {{3, 2}, {2, 1}, {1, 0}};
  QStringList names;
  for (const auto& [type, code] : s_.Company() == 6 ? order6 : order)
    names << QString::fromStdString(s_.dm.GetItemName(type, codes[code]));
  const QString text = names.join(' ').trimmed();
  if (text.isEmpty()) return {};
  QString result = s_.Label(side == 0 ? 56 : 57) + ": " + text;
  // A serial number of fewer than four characters is left out. Companies 6 and 23 show it whole,
  // the others as TreeSerialText gives it.
  if (serial.size() >= 4)
    result += ' ' + s_.Label(39) + ' ' + (s_.Company() == 6 || s_.Company() == 23 ? serial : TreeSerialText(serial));
  return result;
}

// A null parent makes a top-level node. The tree owns the item, so the returned pointer is good
// only until BuildSessionTree clears the tree.
QTreeWidgetItem* TFindPtntFrm::AddNode(QTreeWidgetItem* parent, const QString& text, const TNodeData& data) {
  auto* node = parent ? new QTreeWidgetItem(parent, QStringList{text}) : new QTreeWidgetItem(tv_, QStringList{text});
  node->setData(0, kTime, data.sessionTime);
  node->setData(0, kState, data.state);
  node->setData(0, kWorkOrder, data.workOrderNo);
  node->setData(0, kDeviceNamed, data.deviceNamed);
  node->setData(0, kDateText, data.sessionDateText);
  node->setData(0, kClientName, data.clientName);
  node->setData(0, kHasData, true);
  return node;
}

// Device and work order nodes have no picture number, and an unset role reads as 0, the same as a
// null node.
int TFindPtntFrm::NodePicture(const QTreeWidgetItem* node) { return node ? node->data(0, kPicture).toInt() : 0; }

TNodeData TFindPtntFrm::NodeData(const QTreeWidgetItem* node) {
  TNodeData d;
  if (!node) return d;
  d.sessionTime = node->data(0, kTime).toDouble();
  d.state = node->data(0, kState).toInt();
  d.workOrderNo = node->data(0, kWorkOrder).toString();
  d.deviceNamed = node->data(0, kDeviceNamed).toBool();
  d.sessionDateText = node->data(0, kDateText).toString();
  d.clientName = node->data(0, kClientName).toString();
  return d;
}

// Adds the node of the session the cursor is on, with its devices below it. The state rises with
// what is found: 1 for an audiogram value above 0, 2 for a named device, 3 for a memory in use.
// Loading goes through the shared state in s_.st, so each call overwrites what the one before left
// there.
void TFindPtntFrm::SessionNode(store::Dataset& sessions) {
  TNodeData data;
  data.sessionTime = sessions["sessdate_asfloat"].AsFloat();
  data.sessionDateText = SessionDateOf(sessions["sessiondate"].AsFloat());
  auto& clients = s_.Clients();
  data.clientName = Text(clients["lastname"].Get()) + ", " + Text(clients["firstname"].Get());
  auto* top = AddNode(nullptr, data.sessionDateText + " - " + Text(sessions["sessionname"].Get()), data);

  QString left, right;
  try {
    s_.storage.LoadSession(false);
    const auto& air = s_.st.SessionImage.Audiogram;
    for (int side = 0; side < 2; ++side)
      for (int32_t v : air[side][0])
        if (v > 0) data.state = 1;
    left = DeviceText(0, Text(sessions["lserialno"].Get()));
    right = DeviceText(1, Text(sessions["rserialno"].Get()));
    data.deviceNamed = !left.isEmpty() || !right.isEmpty();
    if (data.deviceNamed) data.state = 2;
    // Cleared before the second load, so that nothing from an earlier session can count as a
    // memory in use. The second load is made only when a device is named.
    ClearTable(s_.st.WorkParams);
    if (data.deviceNamed && s_.storage.LoadSession(false) &&
        (s_.st.MemoryInUse(0, 0, true, true) || s_.st.MemoryInUse(1, 0, true, true)))
      data.state = 3;
  } catch (const std::exception&) {
    // A session that cannot be read is listed without devices.
    data = TNodeData{data.sessionTime, 0, {}, false, data.sessionDateText, data.clientName};
    // One side's text may have been made before the exception, and it would otherwise still get a
    // node.
    left.clear();
    right.clear();
  }
  for (const QString& text : {left, right})
    if (!text.isEmpty()) AddNode(top, text, data);
  // The top node was added before the state was known, so these values are written to it
  // afterwards; the device nodes already got the final data.
  top->setData(0, kState, data.state);
  top->setData(0, kDeviceNamed, data.deviceNamed);
  top->setData(0, kPicture, std::max(1, kStatePicture[data.state]));
  top->setIcon(0, StatePicture(kStatePicture[data.state]));
  // The orders become top-level nodes of their own, placed right after their session.
  WorkOrderNodes(static_cast<int32_t>(sessions["clientidno"].AsInteger()), sessions["sessiondate"].AsFloat());
}

// Adds the work orders of one client and session date. The order table is optional: if it is
// missing or not active, the tree shows sessions alone.
void TFindPtntFrm::WorkOrderNodes(int32_t client, double sessionDate) {
  if (!s_.dm.HasTable("tworkorder_") || !s_.dm.Table("tworkorder_").Active()) return;
  auto& orders = s_.dm.Table("tworkorder_");
  // Equal ends narrow the table to exactly this client and date; the values follow the index order
  // set in the constructor.
  orders.SetRange({client, sessionDate}, {client, sessionDate});
  for (orders.First(); !orders.Eof(); orders.Next()) {
    const int type = static_cast<int>(orders["type"].AsInteger());
    for (const WorkOrderKind& kind : kWorkOrders) {
      // An order whose type is not in kWorkOrders gets no node.
      if (kind.type != type) continue;
      TNodeData data;
      data.sessionTime = sessionDate;
      data.state = kind.state;
      data.workOrderNo = Text(orders["WORKORDERNO"].Get());
      auto* node = AddNode(
          nullptr, s_.Label(kind.label) + ' ' + data.workOrderNo + " - " + SessionDateOf(orders["ORDERDATE"].AsFloat()),
          data);
      if (s_.dm.HasTable("twoserno_") && s_.dm.Table("twoserno_").Active()) {
        auto& serials = s_.dm.Table("twoserno_");
        if (serials.Locate("WORKORDERNO", {orders["WORKORDERNO"].Get()})) {
          const QString r = Text(serials["sernoR"].Get()), l = Text(serials["sernoL"].Get());
          if (!r.isEmpty()) AddNode(node, s_.Label(251) + ": " + r, data);
          if (!l.isEmpty()) AddNode(node, s_.Label(252) + ": " + l, data);
        }
      }
    }
  }
  // The range sits on the shared table, and left in place it would hide all other orders from
  // later readers.
  orders.CancelRange();
}

void TFindPtntFrm::BuildSessionTree() {
  // Updates are off during the build so the tree is not repainted for each node. clear() deletes
  // the old items, so no item pointer may be used across this call.
  tv_->setUpdatesEnabled(false);
  tv_->clear();
  auto& sessions = s_.Sessions();
  // The session order is newest first.
  const int count = sessions.RecordCount();
  // Rows are addressed by number, so the walk does not depend on where SessionNode leaves the
  // cursor.
  for (int row = 1; row <= count; ++row) {
    sessions.MoveTo(row);
    SessionNode(sessions);
  }
  if (!sessions.IsEmpty()) sessions.First();
  tv_->setUpdatesEnabled(true);
}

// Makes the current node's session the one the rest of the program works on, by writing its time,
// date text and client name to the shared state. It then checks the radio button for the node's
// state, so that Select leads to the fitting screen.
void TFindPtntFrm::SelectSessionNode(bool afterClientChange) {
  (void)afterClientChange;
  QTreeWidgetItem* node = tv_->currentItem();
  if (node && node->data(0, kHasData).toBool()) nodeState_ = NodeData(node).state;
  if (node && nodeState_ >= 0) {
    const TNodeData d = NodeData(node);
    s_.st.LastSessionTime = d.sessionTime;
    s_.st.SessionDateText = d.sessionDateText.toStdString();
    s_.st.ClientDisplayName = d.clientName.toStdString();
    btn_order->setEnabled(d.deviceNamed);
  }
  const int state = nodeState_;
  QRadioButton* radio = rb[state >= 0 && state < 8 ? kStateRadio[state] : 0];
  // setChecked does not send clicked, so rb_Click is called directly to update chosenScreen_.
  radio->setChecked(true);
  rb_Click(radio);
}

void TFindPtntFrm::patntgridRowChanged() {
  SelectCurrentSessionNode();
  // The row that was current before is not known here, hence -1 and the repaint of the whole
  // viewport below.
  model_->CurrentMoved(-1);
  patntgrid->viewport()->update();
  const int row = model_->CurrentRow();
  if (row >= 0) patntgrid->scrollTo(model_->index(row, 0));
}

void TFindPtntFrm::ed_lnameKeyUp(QLineEdit* edit) {
  auto& clients = s_.Clients();
  // The search filters a cursor of its own: an emptied edit has nothing to
  // switch off and leaves the current client as it is.
  if (edit->text().isEmpty()) return;
  // Only one field is searched at a time, so the other edits are emptied to show which one counts.
  for (QLineEdit* other : {ed_lname, ed_fname, ed_homeph, ed_acctno})
    if (other != edit) other->clear();
  const char* field = edit == ed_lname    ? "lastname"
                      : edit == ed_fname  ? "firstname"
                      : edit == ed_homeph ? "phonenumber"
                                          : "accountno";
  const int before = model_->CurrentRow();
  // A click on a column title may have changed the order. The index is set again only when it
  // differs, as Reorder resets the whole grid.
  if (clients.IndexName() != "lastnameA") {
    clients.SetIndexName("lastnameA");
    model_->Reorder();
  }
  // One cursor for every keystroke: its order is kept between them.
  if (!searchCursor_) searchCursor_ = store::Dataset::CloneCursor(clients, "searchclient_");
  FindClientStartingWith(clients, *searchCursor_, field, edit->text());
  model_->CurrentMoved(before);
  const int row = model_->CurrentRow();
  if (row >= 0) patntgrid->scrollTo(model_->index(row, 0));
}

void TFindPtntFrm::patntgridTitleButtonClick(int column) {
  auto& clients = s_.Clients();
  const auto& columns = model_->Columns();
  const std::string field = column >= 0 && column < static_cast<int>(columns.size()) ? columns[column].field : "";
  // A new index gives the current client another row number, so its id is kept and located again
  // to keep the same client current.
  const store::Value id = clients.IsEmpty() ? store::Value() : clients.Get("clientidno");
  // The index change and the locate may both move the cursor; without the hold, each move could
  // rebuild the tree for the same client.
  holdRefresh_ = true;
  clients.SetIndexName(SortIndexAfterTitleClick(clients.IndexName(), field));
  if (!id.IsNull()) clients.Locate("clientidno", {id});
  holdRefresh_ = false;
  model_->Reorder();
}

void TFindPtntFrm::patntgridDblClick(int y) {
  // The top 20 pixels belong to the header, where a double-click must not open the fitting.
  if (y <= 20) return;
  s_.g.ScreenState = kClientListScreen;
  s_.main.FittingCommand();
}

void TFindPtntFrm::tv_DblClick() {
  if (s_.Company() == 23 && !tv_->currentItem()) return;
  s_.g.ScreenState = kClientListScreen;
  s_.main.FittingCommand();
}

// Deletes the session of the node under the pointer. The node is made current first, so the user
// sees which session the question is about; with no node or without a yes, nothing is deleted.
void TFindPtntFrm::tv_RightClick(QTreeWidgetItem* node) {
  if (!node) return;
  tv_->setCurrentItem(node);
  lastPressed_ = node->text(0);
  SelectSessionNode(false);
  if (nodeState_ < 0 || !s_.AskYes(88)) return;
  // Read now, because patntgridRowChanged clears the tree and deletes this node.
  const double time = NodeData(node).sessionTime;
  auto& sessions = s_.Sessions();
  if (sessions.Locate("sessdate_asfloat", {time})) {
    sessions.Delete();
    s_.dm.SaveTable(sessions);
  }
  auto& clients = s_.Clients();
  if (!clients.IsEmpty()) clients.Locate("clientidno", {clients.Get("clientidno")});
  patntgridRowChanged();
}

// Records the screen that btn_selectClick will open. For company 6 that is screen 0 whichever
// button is checked.
void TFindPtntFrm::rb_Click(QRadioButton* button) {
  for (int i = 0; i < 7; ++i)
    if (rb[i] == button) chosenScreen_ = s_.Company() == 6 ? 0 : kRadioScreen[i];
}

void TFindPtntFrm::LeaveTo(int screen) {
  // ScreenState has to be set before close(), which runs closeEvent and with it OpenSelectedClient
  // before it returns.
  s_.g.ScreenState = screen;
  close();
}

void TFindPtntFrm::btn_selectClick() { LeaveTo(chosenScreen_); }
void TFindPtntFrm::btn_patientClick() { LeaveTo(0); }
void TFindPtntFrm::btn_counselClick() { LeaveTo(1); }
void TFindPtntFrm::btn_serviceClick(int screen) { LeaveTo(screen); }

void TFindPtntFrm::btn_newClick() {
  // All of this is set before LeaveTo, since the main window takes over inside that call. The
  // serial numbers are emptied so the new client does not start with the last one's.
  s_.g.NewClientPending = true;
  s_.st.SerialNoL.clear();
  s_.st.SerialNoR.clear();
  s_.g.StartupFlag = false;
  LeaveTo(0);
}

void TFindPtntFrm::btn_fittingclick() {
  if (s_.Company() == 17) s_.st.ReadWithoutStatusWindow = s_.main.SimulationMode();
  // Screen 3 is also where Select leads for a session with a device: states 2 and 3 check radio
  // button 4, which maps to 3.
  LeaveTo(3);
}

void TFindPtntFrm::btn_cancelClick() {
  auto& clients = s_.Clients();
  // The hold is not released, as the form is closing and needs no new tree. The client is put back
  // before the session, since the session is looked up with the restored time.
  holdRefresh_ = true;
  if (keptClient_ != 0) clients.Locate("clientidno", {keptClient_});
  s_.st.LastSessionTime = keptSession_;
  s_.storage.LocateCurrentSession();
  close();
}

// The refresh is held through the deletion and the move to the first client, then done once at the
// end. Reorder comes before it because the number of rows has changed.
void TFindPtntFrm::btn_deleteClick() {
  if (!s_.AskYes(89)) return;
  auto& clients = s_.Clients();
  holdRefresh_ = true;
  s_.dm.DeleteCurrentClient();
  if (!clients.IsEmpty()) clients.First();
  holdRefresh_ = false;
  model_->Reorder();
  btn_delete->setEnabled(!clients.IsEmpty());
  patntgridRowChanged();
}

void TFindPtntFrm::btn_expandClick(bool expand) {
  // The current node is remembered by its text and made current again. setCurrentItem sends no
  // itemClicked, so the chosen session and radio button stay as they are.
  const QString selected = tv_->currentItem() ? tv_->currentItem()->text(0) : QString();
  expand ? tv_->expandAll() : tv_->collapseAll();
  if (QTreeWidgetItem* node = ui::FindTreeNode(tv_, selected, true)) tv_->setCurrentItem(node);
}

void TFindPtntFrm::resizegrid() {
  const int columns = model_->columnCount({});
  // Five columns keep the even widths from SetupGridColumns. A resize before the columns are set
  // finds 0 and also stops here.
  if (columns != 4) return;
  const int width = (patntgrid->width() - 20) / 4;
  for (int i = 0; i < 3; ++i) patntgrid->setColumnWidth(i, width);
  // The last column takes what remains: at a width of 620 the first three get 150 each and this
  // one 620 - 25 - 450 = 145.
  patntgrid->setColumnWidth(3, patntgrid->width() - 25 - 3 * width);
}

void TFindPtntFrm::FormResize() { resizegrid(); }

void TFindPtntFrm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TFindPtntFrm::closeEvent(QCloseEvent* event) {
  // A second close while the first is still being handled is accepted without calling the main
  // window again.
  if (closing_) {
    event->accept();
    return;
  }
  // Set before OpenSelectedClient, so that client moves made during the handover no longer rebuild
  // this form's tree.
  closing_ = true;
  s_.g.ActiveScreen = 0;
  event->accept();
  s_.main.OpenSelectedClient();
}

}  // namespace fitting::clients
