/*
 * Checks a date in stages, first its shape, then the month, then the day within that month and
 * year, each with its own error text. date is written only on success and error only on failure.
 */
#include <cctype>

#include "loggo/loggo.h"

namespace loggo {

namespace {

bool isDigitAt(std::string_view text, std::size_t pos) {
    return std::isdigit(static_cast<unsigned char>(text[pos])) != 0;
}

// The caller must have checked that these positions hold digits; nothing is tested here.
int number(std::string_view text, std::size_t pos, std::size_t length) {
    int value = 0;
    for (std::size_t i = pos; i < pos + length; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

bool parseDate(std::string_view text, std::chrono::year_month_day& date, std::string& error) {
    const std::string quoted = "parsing date \"" + std::string(text) + "\": ";
    // The size is tested first, and a false shaped also stops the loop below from indexing a
    // shorter text.
    bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    for (std::size_t pos : {0, 1, 2, 3, 5, 6, 8, 9}) {
        shaped = shaped && isDigitAt(text, pos);
    }
    if (!shaped) {
        error = quoted + "want YYYY-MM-DD";
        return false;
    }
    const std::chrono::year year{number(text, 0, 4)};
    const std::chrono::month month{static_cast<unsigned>(number(text, 5, 2))};
    const std::chrono::day day{static_cast<unsigned>(number(text, 8, 2))};
    // Tested alone so that the message names the right part: 2023-13-01 fails here, 2023-02-29
    // only at the day.
    if (!month.ok()) {
        error = quoted + "month out of range";
        return false;
    }
    const std::chrono::year_month_day parsed{year, month, day};
    if (!parsed.ok()) {
        error = quoted + "day out of range";
        return false;
    }
    date = parsed;
    return true;
}

}  // namespace loggo
