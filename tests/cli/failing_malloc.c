/* Preloaded into arifmometr-eval by its tests: malloc refuses every request of
 * ARIF_FAIL_MALLOC_FROM bytes or more, so that running out of memory can be tried at a chosen
 * place without depending on how much memory the machine or the process has. */
#include <stddef.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t size);

void *malloc(size_t size)
{
    static size_t limit = 0;
    if (limit == 0) {
        const char *text = getenv("ARIF_FAIL_MALLOC_FROM");
        limit = text != NULL ? strtoull(text, NULL, 10) : (size_t)-1;
    }
    return size >= limit ? NULL : __libc_malloc(size);
}
