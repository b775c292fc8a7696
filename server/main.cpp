// kousuan-server: run on the school's database server as PostgreSQL's
// administrator (sudo -u postgres kousuan-server ...).

#include "admin.h"
#include "database.h"

#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The values become the process's exit status in main, so a script can tell a mistyped command (2)
// from a command that was understood but failed (1).
enum class Exit { Ok = 0, Failure = 1, Usage = 2 };

constexpr const char* kUsage =
    "usage: kousuan-server setup --name NAME [--name NAME...] [--school NAME]\n"
    "       kousuan-server room-file --name NAME\n"
    "       kousuan-server class NAME --roster FILE\n"
    "       kousuan-server teacher NAME\n"
    "       kousuan-server status\n"
    "Run it as PostgreSQL's administrator: sudo -u postgres kousuan-server ...\n"
    "It reaches the server as psql does (PGHOST, PGPORT; by default the local socket).\n";

// Not derived from std::exception, so a handler for std::exception passes it by and main can
// answer it with the usage text.
struct UsageError {
    std::string text;
};

// The value after an option, which must be there.
std::string optionValue(const std::vector<std::string>& args, std::size_t& i)
{
    // An empty value counts as missing. So run can take an empty string to mean that an option was
    // not given.
    if (i + 1 >= args.size() || args[i + 1].empty())
        throw UsageError{args[i] + " needs a value"};
    // Moves the caller's index onto the value, and the caller's own ++i then steps past it: for
    // {"setup", "--name", "a"}, i goes from 1 to 2 here and the loop ends at 3.
    return args[++i];
}

std::string readLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    // getline removes only the '\n', so a line piped in with a CRLF ending would otherwise leave
    // '\r' as the password's last character.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// From the terminal without echo, asked twice; or the first line of
// standard input when that is not a terminal (a script's pipe).
std::string readPassword(const std::string& name)
{
    if (!::isatty(STDIN_FILENO))
        return readLine(std::cin);
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo goes; line editing stays on, so input still arrives a whole line at a time.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Prompts go to standard error, which keeps them out of redirected output.
    std::cerr << "password for " << name << ": " << std::flush;
    const std::string first = readLine(std::cin);
    std::cerr << "\nagain: " << std::flush;
    const std::string second = readLine(std::cin);
    std::cerr << "\n";
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Compared only after the terminal is restored, so this throw cannot leave the shell without
    // echo.
    if (first != second)
        throw CommandError("the two passwords differ; nothing changed");
    return first;
}

// Each branch checks its whole argument list before it calls the function that does the work, so a
// usage error is thrown before anything has been changed.
Exit run(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError{"no command given"};
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return Exit::Ok;
    }
    if (command == "setup") {
        SetupOptions options;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--name")
                options.names.push_back(optionValue(args, i));
            else if (args[i] == "--school")
                options.school = optionValue(args, i);
            else
                throw UsageError{"setup: unknown argument " + args[i]};
        }
        setup(options, std::cout);
        return Exit::Ok;
    }
    if (command == "room-file") {
        std::string name;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--name")
                name = optionValue(args, i);
            else
                throw UsageError{"room-file: unknown argument " + args[i]};
        }
        if (name.empty())
            throw UsageError{"room-file needs --name NAME, the server's name as the room computers reach it"};
        roomFile(name, std::cout);
        return Exit::Ok;
    }
    if (command == "class") {
        std::string name, roster;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--roster")
                roster = optionValue(args, i);
            else if (name.empty() && args[i].rfind("--", 0) != 0)
                name = args[i];
            else
                throw UsageError{"class: unexpected argument " + args[i]};
        }
        if (name.empty() || roster.empty())
            throw UsageError{"class needs a name and --roster FILE"};
        addClass(name, roster, std::cout);
        return Exit::Ok;
    }
    if (command == "teacher") {
        // The size is tested first, so args[1] is read only when it exists; 2 counts the command
        // itself and the login name.
        if (args.size() != 2 || args[1].rfind("--", 0) == 0)
            throw UsageError{"teacher needs exactly one login name"};
        addTeacher(args[1], readPassword(args[1]), std::cout);
        return Exit::Ok;
    }
    if (command == "status") {
        if (args.size() != 1)
            throw UsageError{"status takes no arguments"};
        status(std::cout);
        return Exit::Ok;
    }
    throw UsageError{"unknown command " + command};
}

} // namespace

int main(int argc, char** argv)
{
    Exit exit = Exit::Failure;
    try {
        exit = run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "kousuan-server: " << error.text << "\n" << kUsage;
        exit = Exit::Usage;
    } catch (const std::exception& error) {
        // Sends out what the command had already printed, so that on a shared terminal the error
        // line comes after it.
        std::cout.flush();
        std::cerr << "kousuan-server: " << error.what() << "\n";
        exit = Exit::Failure;
    }
    std::cout.flush();
    return static_cast<int>(exit);
}
