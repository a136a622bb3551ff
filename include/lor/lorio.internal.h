/* The forms of the I/O runtime that work on their arguments themselves: %u and %p share one entry,
   and the sprintf entries advance the buffer pointer they are given. Include after lor/lorio.h. */
#ifndef LOR_LORIO_INTERNAL_H
#define LOR_LORIO_INTERNAL_H

/* mode 0 plain, 1 zero-padded, 2 blank-padded; pointer set: print as %p would. */
int __LIOunsigned_or_pointer(unsigned long value, void *stream, int pointer, int mode, int width);
int __LIOstring_copy(char *to, const void *from);

/* A pointer argument compiles without a diagnostic and prints as "%p" would. */
#define __LIO_is_pointer(v) (__builtin_classify_type(v) == 5)
#define __LIOpu(v, f) __LIOunsigned_or_pointer((unsigned long)(v), (f), __LIO_is_pointer(v), 0, 0)
#define __LIOzu(v, f, w) __LIOunsigned_or_pointer((unsigned long)(v), (f), __LIO_is_pointer(v), 1, (w))
#define __LIOfu(v, f, w) __LIOunsigned_or_pointer((unsigned long)(v), (f), __LIO_is_pointer(v), 2, (w))

#define __LIOsputc(c, p) ((void)(*(p)++ = (char)(c)))
#define __LIOsputs(s, p, i) ((void)((i) = __LIOstring_copy((p), (s)), (p) += (i)))
#define __LIOsfinish(p) ((void)(*(p) = '\0'))

#endif
