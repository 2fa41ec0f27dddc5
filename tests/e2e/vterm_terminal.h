#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A program running in a pseudo-terminal whose output drives libvterm, so a test sees
/// what a terminal shows: characters, colours and blink of each cell, whether the
/// alternate screen is active, and, after the program left it, the normal screen. Waits
/// block in poll() on the pseudo-terminal and end at a deadline; there are no sleeps.
class VtermTerminal {
  public:
    struct Options {
        std::vector<std::string> arguments;   // after the program path
        std::vector<std::string> environment; // "NAME=value" added to the child's
        std::string working_directory;        // empty: the test's own
        int columns = 80;
        int rows = 25;
        bool alternate_screen = true; // false: as the Linux console, or tmux with it off
    };

    VtermTerminal();
    ~VtermTerminal(); // kills a child still running
    VtermTerminal(const VtermTerminal&) = delete;
    VtermTerminal& operator=(const VtermTerminal&) = delete;

    /// Starts the program. False (with the reason in error()) when it cannot be started.
    bool start(const std::string& program, const Options& options);
    const std::string& error() const { return error_; }

    /// Sends bytes as a terminal sends keys.
    void type(std::string_view bytes);
    /// Bytes the program has read so far from any file (the kernel's count), to learn
    /// that it has taken what was typed when the screen cannot show it; -1 when unknown.
    long long bytes_read_by_program() const;
    /// The path of the terminal the program runs in.
    std::string slave_path() const;
    /// Sends a signal to the program.
    void signal(int signal_number);
    /// Whether the program is stopped (SIGTSTP, SIGSTOP) as last seen.
    bool stopped() const { return stopped_; }
    /// Changes the window size as a terminal would (the child gets SIGWINCH).
    void resize(int columns, int rows);

    /// Reads output until the predicate holds or the deadline passes; returns the predicate.
    bool wait_until(const std::function<bool()>& predicate, double seconds);
    /// Waits until the text appears at (column, row), 1-based.
    bool wait_for_text(int column, int row, std::string_view text, double seconds);
    /// Waits until the program has ended; its wait status, or nothing at the deadline.
    std::optional<int> wait_for_exit(double seconds);

    /// UTF-8 text of one cell ("" for the right half of a wide character), and of a run of
    /// cells on a row.
    std::string cell_text(int column, int row) const;
    std::string text(int column, int row, int length) const;
    /// One row with trailing blanks removed.
    std::string row_text(int row) const;
    /// Colour index of a cell (libvterm reports SGR 90-97 as 8-15); -1 for the default.
    int foreground(int column, int row) const;
    int background(int column, int row) const;
    bool blink(int column, int row) const;
    bool alternate_screen() const { return alternate_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }

    /// The screen as text, one numbered line per row: for failure messages.
    std::string dump() const;

    /// The pseudo-terminal's modes before the program started and now.
    const termios& termios_before() const { return termios_before_; }
    termios termios_now() const;

  private:
    bool read_output(int timeout_ms);
    void reap();
    static int on_settermprop(VTermProp property, VTermValue* value, void* user);
    static int on_bell(void* user);
    static void on_output(const char* bytes, size_t length, void* user);

    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
    int pidfd_ = -1;
    pid_t child_ = -1;
    std::optional<int> status_;
    std::string error_;
    termios termios_before_{};
    int columns_ = 80;
    int rows_ = 25;
    bool stopped_ = false;
    bool alternate_screen_ = false;
    bool cursor_visible_ = true;
    int bells_ = 0;
};

/// A helper program beside the one in the terminal (a simulated programmer, say), with its
/// standard output on a pipe and its standard error left to the test's. Waits block in
/// poll() and end at a deadline. The destructor kills a child still running.
class HelperProcess {
  public:
    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    /// Starts the program, also again once an earlier run has ended, in the working
    /// directory when one is named. False (with the reason in error()) when it cannot be
    /// started.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& working_directory = {});
    const std::string& error() const { return error_; }

    /// Reads its output until a whole line beginning with prefix has come; that line
    /// without the prefix and the line end, or nothing at the deadline or at the end of
    /// the output.
    std::optional<std::string> wait_for_line(std::string_view prefix, double seconds);
    /// Everything it has written so far.
    const std::string& output() const { return output_; }

    void signal(int signal_number);
    /// Waits until the program has ended; its wait status, or nothing at the deadline.
    std::optional<int> wait_for_exit(double seconds);
    /// Reads its output to the end, then waits until it has ended, as for a short command
    /// whose whole output is wanted.
    std::optional<int> finish(double seconds);

  private:
    bool read_output(int timeout_ms);

    pid_t child_ = -1;
    int output_fd_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
    std::string output_;
    std::string error_;
};

/// Waits until the predicate holds, looking again each time the file at path is written
/// (for instance a transcript that another program appends to); false at the deadline.
bool wait_for_file(const std::string& path, const std::function<bool()>& predicate, double seconds);

/// Modes that a full-screen program changes and must put back.
bool same_terminal_modes(const termios& a, const termios& b);
