// A second program on the records file, for the store's tests:
//   records_writer write FILE PUPIL COUNT [FSIZE]  writes COUNT worksheets (0: until
//       killed), printing each id once committed; FSIZE limits the file size.
//   records_writer probe FILE  opens FILE and tries one record, printing what happened
//       (and, when it opened for reading only, what cannot be written).
//   records_writer read FILE PUPIL  opens FILE and prints what it holds of PUPIL.
// As root, probe first becomes nobody, so a file without write permission
// really cannot be written.
#include "records/sqlitestore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace kousuan::records;

namespace {

WorksheetRecord sheet(int n)
{
    WorksheetRecord record;
    record.at = {1'700'000'000'000 + n, 20000 + n / 10, "2026-12-15 08:00:00"};
    record.dealToGradeMs = 60'000;
    for (int row = 0; row < 30; ++row)
        record.rows.push_back({std::to_string(row % 20) + "+" + std::to_string(n % 20) + "=", "1", row % 3 == 0});
    return record;
}

const char* kindName(StoreError::Kind kind)
{
    switch (kind) {
    case StoreError::Kind::Full: return "full";
    case StoreError::Kind::ReadOnly: return "readonly";
    case StoreError::Kind::Corrupt: return "corrupt";
    case StoreError::Kind::Newer: return "newer";
    case StoreError::Kind::Busy: return "busy";
    case StoreError::Kind::Foreign: return "foreign";
    case StoreError::Kind::KeptAside: return "keptaside";
    case StoreError::Kind::Other: return "other";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 5 && std::strcmp(argv[1], "write") == 0) {
        if (argc >= 6) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = std::strtoull(argv[5], nullptr, 10);
            const rlimit fsize{limit, limit};
            setrlimit(RLIMIT_FSIZE, &fsize);
        }
        const int count = std::atoi(argv[4]);
        try {
            SqliteStore store(argv[2]);
            for (int n = 0; count == 0 || n < count; ++n)
                std::printf("%lld\n", static_cast<long long>(store.record(argv[3], sheet(n))));
        } catch (const StoreError& error) {
            std::printf("error %s %s\n", kindName(error.kind), error.what());
            return 3;
        }
        return 0;
    }
    const bool reading = argc == 4 && std::strcmp(argv[1], "read") == 0;
    if (reading || (argc == 3 && std::strcmp(argv[1], "probe") == 0)) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            std::perror("setuid");
            return 2;
        }
        try {
            SqliteStore store(argv[2]);
            if (reading) {
                const auto rows = store.exportRows(std::string(argv[3]));
                std::size_t corrections = 0;
                for (const auto& row : rows)
                    corrections += row.correction ? 1 : 0;
                const auto topic = store.pupilTopic(argv[3]);
                std::printf("readonly=%d pupils=%zu rows=%zu corrections=%zu answers=%zu topic=%s\n",
                            store.readOnly() ? 1 : 0, store.pupils().size(), rows.size(), corrections,
                            store.factAnswers(argv[3]).size(), topic ? topic->c_str() : "-");
                return 0;
            }
            std::printf("opened readonly=%d pupils=%zu\n", store.readOnly() ? 1 : 0, store.pupils().size());
            if (store.readOnly())
                std::printf("unwritable %s\n", store.unwritable().c_str());
            store.record("probe", sheet(0));
            std::printf("recorded\n");
        } catch (const StoreError& error) {
            std::printf("error %s\n", kindName(error.kind));
        }
        return 0;
    }
    std::fprintf(stderr, "usage: records_writer write FILE PUPIL COUNT [FSIZE] | probe FILE | read FILE PUPIL\n");
    return 2;
}
