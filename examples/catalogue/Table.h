// What the catalogue shows on the standard output.
#pragma once

#include <vel/Item.h>

#include <cstddef>
#include <vector>

// Counts the files of a scan. On a terminal it keeps one line up to date.
class Progress {
public:
    void Step(const vel::Item& file);
    void Finish() const;

private:
    std::size_t m_count = 0;
};

// One line for each media item: its name, type, size, date, and its dimensions or duration.
void PrintTable(const std::vector<vel::Item>& items);
