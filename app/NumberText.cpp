#include "app/NumberText.h"

#include <climits>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "engine/win32/Win32Text.h"
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace tidora {

NumberText::NumberText(std::string separator, int first, int repeat)
    : separator_(std::move(separator)), first_(first), repeat_(repeat) {}

#ifdef _WIN32
NumberText::NumberText() : separator_(",") {
    wchar_t text[16] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, text, 16) > 1)
        separator_ = win32::Narrow(text);
    // "3;0": threes throughout; "3;2;0": three, then twos (India).
    wchar_t grouping[16] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SGROUPING, grouping, 16) > 1 &&
        grouping[0] >= L'1' && grouping[0] <= L'9') {
        first_ = grouping[0] - L'0';
        repeat_ = first_;
        if (grouping[1] == L';' && grouping[2] >= L'1' && grouping[2] <= L'9')
            repeat_ = grouping[2] - L'0';
    }
}
#else
NumberText::NumberText() : separator_(",") {
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return;
    const char* separator = nl_langinfo_l(THOUSEP, locale);
    const char* grouping = nl_langinfo_l(GROUPING, locale);
    if (separator != nullptr && separator[0] != '\0') {
        separator_ = separator;
        if (grouping != nullptr && grouping[0] > 0 && grouping[0] != CHAR_MAX) {
            first_ = grouping[0];
            repeat_ = grouping[1] == 0 ? first_ : grouping[1] == CHAR_MAX ? 0 : grouping[1];
        }
    }
    freelocale(locale);
}
#endif

std::string NumberText::Format(int64_t value) const {
    const bool negative = value < 0;
    // Digits from the last, with the separators put in as the groups fill.
    uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string reversed;
    int inGroup = 0;
    int groupSize = first_;
    std::string separator(separator_.rbegin(), separator_.rend());
    do {
        if (groupSize > 0 && inGroup == groupSize) {
            reversed += separator;
            inGroup = 0;
            groupSize = repeat_;
        }
        reversed += static_cast<char>('0' + rest % 10);
        rest /= 10;
        ++inGroup;
    } while (rest != 0);
    if (negative) reversed += '-';
    return {reversed.rbegin(), reversed.rend()};
}

}  // namespace tidora
