// The bundled font's file bytes, placed in the read-only data by the assembler.
// FONT_FILE is the path of the TTF file (set by the build).
#ifndef FONT_FILE
#error "FONT_FILE must name the bundled font file"
#endif
#define VANTOR_STR2(x) #x
#define VANTOR_STR(x) VANTOR_STR2(x)

asm(".section .rodata\n"
    ".global vantor_bundled_font\n"
    ".type vantor_bundled_font, @object\n"
    ".balign 16\n"
    "vantor_bundled_font:\n"
    ".incbin \"" VANTOR_STR(FONT_FILE) "\"\n"
    ".global vantor_bundled_font_end\n"
    ".type vantor_bundled_font_end, @object\n"
    "vantor_bundled_font_end:\n"
    ".byte 0\n"
    ".previous\n");
