// The floor for one calculation from the command line: what "arifmometr-eval A OP B" does, in
// C with nothing but the C library. It takes the decimal point of the user's numeric locale,
// reads the two operands, applies the operation and writes the result with 15 significant
// digits and a newline. Not the calculator's rules: only its amount of work.
#define _GNU_SOURCE
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 4 || strlen(argv[2]) != 1) {
        fputs("usage: arif_oneshot_floor A OP B\n", stderr);
        return 2;
    }
    char point = '.';
    locale_t numeric = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", (locale_t)0);
    if (numeric != (locale_t)0) {
        const char *radix = nl_langinfo_l(RADIXCHAR, numeric);
        if (radix != NULL && strlen(radix) == 1)
            point = radix[0];
        freelocale(numeric);
    }
    char *end;
    const long double a = strtold(argv[1], &end);
    const long double b = strtold(argv[3], &end);
    long double c;
    switch (argv[2][0]) {
    case '+': c = a + b; break;
    case '-': c = a - b; break;
    case '*': c = a * b; break;
    case '/': c = a / b; break;
    default: fputs("unknown operation\n", stderr); return 2;
    }
    char text[64];
    int length = snprintf(text, sizeof text, "%.15Lg\n", (long double)(double)c);
    char *dot = memchr(text, '.', (size_t)length);
    if (dot != NULL)
        *dot = point;
    return write(STDOUT_FILENO, text, (size_t)length) == length ? 0 : 3;
}
