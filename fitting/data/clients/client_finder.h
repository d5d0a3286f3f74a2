// The client list: a grid of every client with search-as-you-type and
// sortable columns, the tree of the current client's sessions, and the
// buttons that choose the next screen.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "client_screens.h"

class QAbstractTableModel;
// The class below holds these widgets by pointer, so declaring their names is enough; code that
// calls into them needs the Qt headers.
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace fitting::clients {

// Incomplete here, yet owned by a unique_ptr, so the form's constructor and destructor must be
// defined where the full class is visible.
class ClientGridModel;

// What a tree node carries.
struct TNodeData {
  // The initialisers give a node without data a time of 0 and state 0, so unset fields still read
  // as defined values.
  double sessionTime = 0;
  int state = 0;
  QString workOrderNo;
  bool deviceNamed = false;
  QString sessionDateText;
  QString clientName;
};

class TFindPtntFrm : public QWidget {
 public:
  TFindPtntFrm(ClientScreens& screens, QWidget* parent);
  ~TFindPtntFrm() override;

  void FormShow();
  void FormResize();
  void SetupGridColumns();
  void BuildSessionTree();
  void SelectSessionNode(bool afterClientChange);
  void patntgridRowChanged();
  void resizegrid();

  void ed_lnameKeyUp(QLineEdit* edit);
  void patntgridTitleButtonClick(int column);
  void patntgridDblClick(int y);
  void tv_DblClick();
  void tv_RightClick(QTreeWidgetItem* node);
  void rb_Click(QRadioButton* button);
  void btn_selectClick();
  void btn_newClick();
  void btn_patientClick();
  void btn_counselClick();
  void btn_fittingclick();
  void btn_serviceClick(int screen);
  void btn_cancelClick();
  void btn_deleteClick();
  void btn_expandClick(bool expand);

  int ChosenScreen() const { return chosenScreen_; }
  // Static, so a node can be read without a form; the data comes back by value, and changing it
  // does not alter the node.
  static TNodeData NodeData(const QTreeWidgetItem* node);
  // The number of a top node's state picture.
  static int NodePicture(const QTreeWidgetItem* node);

  QTableView* patntgrid = nullptr;
  QLineEdit *ed_lname = nullptr, *ed_fname = nullptr, *ed_homeph = nullptr, *ed_acctno = nullptr;
  QTreeWidget* tv_ = nullptr;
  QPushButton *btn_select = nullptr, *btn_cancel = nullptr, *btn_new = nullptr, *btn_patient = nullptr,
              *btn_add = nullptr, *btn_delete = nullptr, *btn_fitting = nullptr, *btn_Detect = nullptr,
              *btn_counsel = nullptr, *btn_Journal = nullptr, *btn_Print = nullptr, *btn_progoptions = nullptr,
              *btn_order = nullptr, *btn_repair = nullptr, *btn_rfc = nullptr, *btn_lnd = nullptr,
              *btn_expand = nullptr, *btn_collapse = nullptr;
  // The braces start every entry as null, so a button must be created before its entry is used.
  std::array<QRadioButton*, 7> rb{};
  QLabel* image1 = nullptr;
  QWidget *pnl_left = nullptr, *pnl_hideservice = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Build();
  void LeaveTo(int screen);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text, const TNodeData& data);
  void SessionNode(store::Dataset& sessions);
  void WorkOrderNodes(int32_t client, double sessionDate);
  QString DeviceText(int side, const QString& serial);
  void SelectCurrentSessionNode();

  // Held by reference, so the shared screens object must outlive the form.
  ClientScreens& s_;
  // Members are destroyed before the QWidget base deletes its children, so the model and the
  // search cursor are gone before child views are.
  std::unique_ptr<ClientGridModel> model_;
  std::unique_ptr<store::Dataset> searchCursor_;
  int chosenScreen_ = 0;
  // Starts at -1, which differs from the state 0 of a fresh TNodeData.
  int nodeState_ = -1;
  bool holdRefresh_ = false;
  bool translated_ = false;
  bool closing_ = false;
  QString lastPressed_;
  int32_t keptClient_ = 0;
  double keptSession_ = 0;
};

}  // namespace fitting::clients
