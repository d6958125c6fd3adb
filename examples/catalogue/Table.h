// What the catalogue shows on the standard output.
#pragma once

#include <vel/Item.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Counts the files of a scan. On a terminal it keeps one line up to date.
class Progress {
public:
    void Step(const vel::Item& file);
    void Finish() const;

private:
    std::size_t m_count = 0;
};

// One line, if any file was passed over: how many, and why.
void PrintPassedOver(const std::map<std::string, std::size_t>& reasons);

// One line for each media item: its name, type, size, date, and its dimensions or duration.
void PrintTable(const std::vector<vel::Item>& items);
