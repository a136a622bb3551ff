/* The I/O runtime of programs whose formatted I/O calls were rewritten by lorc: each entry writes or
   reads exactly what the conversion it replaces would, without interpreting a format.

   No system header is included here: the program's own stdio declarations precede these lines,
   and a second definition of the FILE structure would not compile. Streams are passed as void
   pointers, so any FILE pointer converts. */
#ifndef LOR_LORIO_H
#define LOR_LORIO_H

/* printf d and i: plain, zero-padded and blank-padded to a width. */
int __LIOpi(int value, void *stream);
int __LIOzi(int value, void *stream, int width);
int __LIOfi(int value, void *stream, int width);
/* x, X and o, the same three forms. */
int __LIOpsh(unsigned value, void *stream);
int __LIOzsh(unsigned value, void *stream, int width);
int __LIOfsh(unsigned value, void *stream, int width);
int __LIOpbh(unsigned value, void *stream);
int __LIOzbh(unsigned value, void *stream, int width);
int __LIOfbh(unsigned value, void *stream, int width);
int __LIOpo(unsigned value, void *stream);
int __LIOzo(unsigned value, void *stream, int width);
int __LIOfo(unsigned value, void *stream, int width);
/* f, e and E (upper 0 or 1), g and G. */
int __LIOpd(double value, void *stream);
int __LIOpde(double value, void *stream, int upper);
int __LIOpdg(double value, void *stream, int upper);

/* scanf: one conversion each; the second argument points where the value goes. */
int __LIOri(void *stream, void *to);
int __LIOrsi(void *stream, void *to);
int __LIOrli(void *stream, void *to);
int __LIOru(void *stream, void *to);
int __LIOrsu(void *stream, void *to);
int __LIOrlu(void *stream, void *to);
int __LIOro(void *stream, void *to);
int __LIOrso(void *stream, void *to);
int __LIOrlo(void *stream, void *to);
int __LIOrh(void *stream, void *to);
int __LIOrsh(void *stream, void *to);
int __LIOrlh(void *stream, void *to);
int __LIOrc(void *stream, void *to);
int __LIOrsc(void *stream, void *to);
int __LIOrlc(void *stream, void *to);
int __LIOrf(void *stream, void *to);
int __LIOrd(void *stream, void *to);
int __LIOrst(void *stream, void *to);
int __LIOrfst(void *stream, void *to, int width);

/* sprintf: a decimal integer at the buffer position; returns the position after it. */
char *__LIOsputd(int value, char *to);

#endif
