/* liblorio: the entries that the rewritten formatted I/O calls use. Integer output is converted here
   digit by digit; floating output, pointers and the scanf conversions go through the C library with
   the one fixed conversion each entry stands for, so that every entry writes and reads exactly what
   that conversion would. */
#include <stdio.h>
#include <string.h>

#include "lor/lorio.h"
#include "lor/lorio.internal.h"

/* Integer writers all funnel into one path: a thin entry picks base, letter case, padding mode and
   width, to_digits turns the magnitude into text, and put_field sends sign, padding and digits to
   the stream and returns the number of characters. Streams and targets arrive as void pointers and
   are cast here. Readers return fscanf's own result, while the last two functions write into
   memory instead of a stream. No state is kept between calls, so entries may be called in any
   order. */
enum { pad_none = 0, pad_zero = 1, pad_blank = 2 };

/* Writes sign and digits into the field as printf's d, u, x, X and o conversions do. */
static int put_field(FILE *f, int negative, const char *digits, int count, int mode, int width) {
  int length = count + (negative ? 1 : 0);
  /* Padding only fills up to the width and never cuts digits. With -42 and width 6, length is 3
     and pad is 3, giving "   -42" in blank mode and "-00042" in zero mode; with width 2, pad is 0
     and "-42" comes out whole. */
  int pad = mode != pad_none && width > length ? width - length : 0;
  int i;
  if (mode == pad_blank)
    for (i = 0; i < pad; ++i) putc(' ', f);
  /* The sign has to go after blanks but before zeros, which is why the two padding loops stand on
     either side of it. */
  if (negative) putc('-', f);
  if (mode == pad_zero)
    for (i = 0; i < pad; ++i) putc('0', f);
  for (i = 0; i < count; ++i) putc(digits[i], f);
  return length + pad;
}

/* The digits of value in the base, most significant first; returns their count. */
static int to_digits(unsigned long value, unsigned base, int upper, char *out) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  /* The longest result needed is a 64-bit value in base 8, which takes 22 digits. */
  char reversed[32];
  int n = 0, i;
  /* Testing at the end makes zero yield one digit, "0". Remainders come out lowest digit first: 47
     in base 16 stores 'f' then '2', and the loop below turns them round to "2f". */
  do {
    reversed[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  for (i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

static int put_signed(int value, void *stream, int mode, int width) {
  char digits[32];
  /* Negating in unsigned arithmetic keeps the most negative int well defined: -2147483648 becomes
     2147483648, which a 32-bit int could not hold. */
  unsigned long magnitude = value < 0 ? 0UL - (unsigned long)(long)value : (unsigned long)value;
  int n = to_digits(magnitude, 10, 0, digits);
  return put_field((FILE *)stream, value < 0, digits, n, mode, width);
}

static int put_unsigned(unsigned value, void *stream, unsigned base, int upper, int mode, int width) {
  char digits[32];
  int n = to_digits(value, base, upper, digits);
  return put_field((FILE *)stream, 0, digits, n, mode, width);
}

int __LIOpi(int value, void *stream) { return put_signed(value, stream, pad_none, 0); }
int __LIOzi(int value, void *stream, int width) { return put_signed(value, stream, pad_zero, width); }
int __LIOfi(int value, void *stream, int width) { return put_signed(value, stream, pad_blank, width); }

int __LIOpsh(unsigned value, void *stream) { return put_unsigned(value, stream, 16, 0, pad_none, 0); }
int __LIOzsh(unsigned value, void *stream, int width) { return put_unsigned(value, stream, 16, 0, pad_zero, width); }
int __LIOfsh(unsigned value, void *stream, int width) { return put_unsigned(value, stream, 16, 0, pad_blank, width); }
int __LIOpbh(unsigned value, void *stream) { return put_unsigned(value, stream, 16, 1, pad_none, 0); }
int __LIOzbh(unsigned value, void *stream, int width) { return put_unsigned(value, stream, 16, 1, pad_zero, width); }
int __LIOfbh(unsigned value, void *stream, int width) { return put_unsigned(value, stream, 16, 1, pad_blank, width); }
int __LIOpo(unsigned value, void *stream) { return put_unsigned(value, stream, 8, 0, pad_none, 0); }
int __LIOzo(unsigned value, void *stream, int width) { return put_unsigned(value, stream, 8, 0, pad_zero, width); }
int __LIOfo(unsigned value, void *stream, int width) { return put_unsigned(value, stream, 8, 0, pad_blank, width); }

int __LIOunsigned_or_pointer(unsigned long value, void *stream, int pointer, int mode, int width) {
  /* The cast keeps just the bits of an unsigned int, as %u would; the pointer branch uses the
     whole value. */
  if (!pointer) return put_unsigned((unsigned)value, stream, 10, 0, mode, width);
  {
    /* The C library's own pointer form ("(nil)", 0x...); the format is chosen, not parsed from
       the program. */
    static const char *const forms[3] = {"%p", "%0*p", "%*p"};
    const char *form = forms[mode < 0 || mode > 2 ? 0 : mode];
    /* "%p" has no star, so the width is passed only to the two padded forms, ahead of the pointer. */
    if (mode == pad_none) return fprintf((FILE *)stream, form, (void *)value);
    return fprintf((FILE *)stream, form, width, (void *)value);
  }
}

int __LIOpd(double value, void *stream) { return fprintf((FILE *)stream, "%f", value); }
int __LIOpde(double value, void *stream, int upper) {
  return upper ? fprintf((FILE *)stream, "%E", value) : fprintf((FILE *)stream, "%e", value);
}
int __LIOpdg(double value, void *stream, int upper) {
  return upper ? fprintf((FILE *)stream, "%G", value) : fprintf((FILE *)stream, "%g", value);
}

/* The conversion and the type must agree, because fscanf stores through the untyped pointer with
   the size the conversion implies. */
#define LIO_READER(name, conversion, type) \
  int name(void *stream, void *to) { return fscanf((FILE *)stream, conversion, (type *)to); }

/* The %i readers take the base from the prefix, so "010" gives 8 there but 10 under %d. */
LIO_READER(__LIOri, "%d", int)
LIO_READER(__LIOrsi, "%hd", short)
LIO_READER(__LIOrli, "%ld", long)
LIO_READER(__LIOru, "%u", unsigned)
LIO_READER(__LIOrsu, "%hu", unsigned short)
LIO_READER(__LIOrlu, "%lu", unsigned long)
LIO_READER(__LIOro, "%o", unsigned)
LIO_READER(__LIOrso, "%ho", unsigned short)
LIO_READER(__LIOrlo, "%lo", unsigned long)
LIO_READER(__LIOrh, "%x", unsigned)
LIO_READER(__LIOrsh, "%hx", unsigned short)
LIO_READER(__LIOrlh, "%lx", unsigned long)
LIO_READER(__LIOrc, "%i", int)
LIO_READER(__LIOrsc, "%hi", short)
LIO_READER(__LIOrlc, "%li", long)
LIO_READER(__LIOrf, "%f", float)
LIO_READER(__LIOrd, "%lf", double)
LIO_READER(__LIOrst, "%s", char)

int __LIOrfst(void *stream, void *to, int width) {
  char form[24];
  /* A scanf field width must be at least 1. */
  if (width < 1) width = 1;
  /* Width 20 builds "%20s"; the target then needs room for 21 characters, since %s adds a
     terminating null. */
  snprintf(form, sizeof form, "%%%ds", width);
  return fscanf((FILE *)stream, form, (char *)to);
}

/* Returns the position just past the last digit so that further text can be appended there; no
   terminating null is written. */
char *__LIOsputd(int value, char *to) {
  char digits[32];
  unsigned long magnitude = value < 0 ? 0UL - (unsigned long)(long)value : (unsigned long)value;
  int n = to_digits(magnitude, 10, 0, digits);
  if (value < 0) *to++ = '-';
  memcpy(to, digits, (size_t)n);
  return to + n;
}

/* Copies the characters without the terminating null and returns their count, by which the caller
   can advance its position. */
int __LIOstring_copy(char *to, const void *from) {
  size_t n = strlen((const char *)from);
  memcpy(to, from, n);
  return (int)n;
}
