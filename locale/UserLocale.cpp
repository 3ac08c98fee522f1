#include "locale/UserLocale.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>

namespace arif {

namespace {

// The locale that decides the numeric settings, as setlocale(LC_NUMERIC, "") resolves it:
// LC_ALL, else LC_NUMERIC, else LANG, the first that is set and not empty; "C" for none.
const char *numericLocaleName()
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

}  // namespace

DecimalSeparator userLocaleSeparator()
{
    // A locale object of our own leaves the process's C locale alone. The decimal point is text
    // in the character set of the numeric locale, so that locale's own character set (LC_CTYPE
    // of the same name) reads it, whatever LC_CTYPE the user set.
    const char *name = numericLocaleName();
    locale_t numeric = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (numeric == static_cast<locale_t>(0)) {
        // A locale with numeric settings and no character set of its own: only an ASCII
        // decimal point is understood (the character set of "C").
        numeric = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
        if (numeric == static_cast<locale_t>(0))
            return DecimalSeparator();
    }
    DecimalSeparator result;
    const char *radix = nl_langinfo_l(RADIXCHAR, numeric);
    if (radix != nullptr && *radix != '\0') {
        const std::string_view bytes(radix);
        const char *codeset = nl_langinfo_l(CODESET, numeric);
        if (codeset != nullptr && std::string_view(codeset) == "UTF-8") {
            result = DecimalSeparator::fromText(bytes);
        } else {
            // The locale's own character set: count its characters with the locale's rules.
            const locale_t previous = uselocale(numeric);
            std::mbstate_t state{};
            wchar_t wide = 0;
            const std::size_t used = std::mbrtowc(&wide, radix, bytes.size(), &state);
            if (used == bytes.size())
                result = DecimalSeparator(static_cast<char32_t>(wide));
            uselocale(previous);
        }
    }
    freelocale(numeric);
    return DecimalSeparator::whyAmbiguous(result.codePoint()) ? DecimalSeparator() : result;
}

}  // namespace arif
