// Allocations the font and display libraries keep until the process ends;
// they are not the program's leaks. Built into every test program that
// starts Qt.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libQt6Gui.so\n";
}
