/* The file version of a binary as an ELF note, owner "QEL", type 1: four
   16-bit parts, readable without loading the file. */
#define QEL_STR2(x) #x
#define QEL_STR(x) QEL_STR2(x)

__asm__(".pushsection .note.qel.version,\"a\",%note\n"
        ".balign 4\n"
        ".long 4\n.long 8\n.long 1\n"
        ".asciz \"QEL\"\n"
        ".short " QEL_STR(QEL_VERSION_MAJOR) "," QEL_STR(QEL_VERSION_MINOR) "," QEL_STR(QEL_VERSION_RELEASE) "," QEL_STR(
            QEL_VERSION_BUILD) "\n"
                               ".popsection\n");
