// A panel's picture as the fitting screen shows it: captions in the brand's
// English texts, translated as the screen translates its side forms, at the
// size the screen gives a side at its design size, with the captions fitted.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include <functional>

#include "fitting_state.h"
#include "store/data_module.h"
#include "texts/texts.h"
#include "texts/translate_form.h"
#include "ui/controls.h"

namespace fitting::panels::testing {

class ShownPanel {
 public:
  // A side's panel on the fitting screen at 1024 x 738.
  static constexpr int kWidth = 416, kHeight = 435;

  ShownPanel() {
    dm_.InstallDataPath = QEL_INSTALL_DATA_DIR;
    dm_.LoadTextTables();
    dm_.context.englishLangIdNo = dm_.context.langIdNo = texts_.GetEnglishLangId();
  }
  // The panel's translation step for a product of `formCode`, with the
  // state's switch for the alternative caption ids.
  std::function<void(QWidget*)> Translator(const FittingState& state, int formCode) {
    return [this, &state, formCode](QWidget* panel) {
      const bool switch85 = state.FeatureSwitch && state.FeatureSwitch(85);
      texts::TranslateForm(texts_, panel, {switch85, formCode});
    };
  }
  // The panel at the side's size, its captions fitted, saved to `file`.
  static bool Save(QWidget* panel, const QString& file) {
    panel->resize(kWidth, kHeight);
    QApplication::processEvents();
    ui::FitCaptions(panel);
    return panel->grab().save(file);
  }
  texts::Texts& Texts() { return texts_; }

 private:
  store::Tdm dm_;
  texts::Texts texts_{dm_};
};

}  // namespace fitting::panels::testing
