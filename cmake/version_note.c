/* The file version of a binary as an ELF note, owner "QEL", type 1: four
   16-bit parts, readable without loading the file. The includer defines the
   four QEL_VERSION_ parts. */
struct qel_version_note {
  unsigned int namesz, descsz, type;
  char name[4];
  unsigned short parts[4];
};

__attribute__((section(".note.qel.version"), aligned(4),
               used)) static const struct qel_version_note qel_version_note = {
    4, 8, 1, "QEL", {QEL_VERSION_MAJOR, QEL_VERSION_MINOR, QEL_VERSION_RELEASE, QEL_VERSION_BUILD}};
