#pragma once
// When the books of a simulated watch list publish their chapters, by a model of real
// habits: 40% once a day at a fixed time (give or take 20 minutes), 20% twice a day, 20% at
// random about once a day, 10% that stop two days after the start, 10% finished. Chapters
// are published from 30 days before the start, which is a local midnight, to its end.

#include "watch/BookHabits.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace qw::bench {

enum class Habit { FixedHour, TwiceADay, AtRandom, Stops, Finished };

struct PublishingBook
{
    Habit habit = Habit::FixedHour;
    int host = 0;
    std::vector<WallTime> published; ///< in order
};

/// `hosts` × `booksPerHost` books, book i on host i % hosts; `start` is a local midnight.
inline std::vector<PublishingBook> PublishingBooks(unsigned seed, WallTime start, int days, int hosts, int booksPerHost)
{
    using namespace std::chrono;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> minuteOfDay(6 * 60, 23 * 60);
    std::uniform_int_distribution<int> give(-20, 20);
    std::exponential_distribution<double> gapHours(1.0 / 24);
    const auto gap = [&] { return duration_cast<seconds>(duration<double, std::ratio<3600>>(gapHours(random))); };
    std::vector<PublishingBook> books;
    for (int i = 0; i < hosts * booksPerHost; ++i) {
        PublishingBook book;
        const int share = i % 10;
        book.habit = share < 4   ? Habit::FixedHour
                     : share < 6 ? Habit::TwiceADay
                     : share < 8 ? Habit::AtRandom
                     : share < 9 ? Habit::Stops
                                 : Habit::Finished;
        book.host = i % hosts;
        const WallTime from = start - std::chrono::days(30);
        const WallTime to = start + std::chrono::days(days);
        const int first = minuteOfDay(random);
        const int second = (first + 12 * 60) % (24 * 60);
        if (book.habit == Habit::AtRandom) {
            for (WallTime at = from + gap(); at < to; at += gap())
                book.published.push_back(at);
        } else if (book.habit != Habit::Finished) {
            for (WallTime day = from; day < to; day += std::chrono::days(1)) {
                if (book.habit == Habit::Stops && day >= start + std::chrono::days(2))
                    break;
                book.published.push_back(day + minutes(first + give(random)));
                if (book.habit == Habit::TwiceADay)
                    book.published.push_back(day + minutes(second + give(random)));
            }
            std::sort(book.published.begin(), book.published.end());
        }
        books.push_back(std::move(book));
    }
    return books;
}

} // namespace qw::bench
