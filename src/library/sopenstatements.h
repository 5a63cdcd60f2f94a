#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

struct sqlite3;

// The statements of type T still open, by connection: a connection cannot close
// while one of them is unfinished, so closing the library finishes them first.
template <typename T>
class SOpenStatements
{
public:
    static void add(sqlite3* connection, T* holder)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        entries().emplace_back(connection, holder);
    }
    static void remove(T* holder)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        auto& open = entries();
        open.erase(std::remove_if(open.begin(), open.end(), [holder](const auto& entry) { return entry.second == holder; }),
                   open.end());
    }
    // Those on connection, taken under the lock and handed back to be finished outside it.
    static std::vector<T*> on(sqlite3* connection)
    {
        std::vector<T*> holding;
        const std::lock_guard<std::mutex> lock(mutex());
        for (const auto& [each, holder] : entries()) {
            if (each == connection)
                holding.push_back(holder);
        }
        return holding;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex guard;
        return guard;
    }
    static std::vector<std::pair<sqlite3*, T*>>& entries()
    {
        static std::vector<std::pair<sqlite3*, T*>> open;
        return open;
    }
};
