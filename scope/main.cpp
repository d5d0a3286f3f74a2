/*
 * Runs the window on the default audio input, declared first to outlive it.
 */
#include <QApplication>

#include "audio_input.h"
#include "frm_main.h"
#include "ticker.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  scope::AudioInput input;
  scope::Tfrm_main frm_main(input, scope::systemClock());
  frm_main.show();
  return app.exec();
}
