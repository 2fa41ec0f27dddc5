#pragma once

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/temporary_directory.h"

/// For tests and benchmarks: a PostgreSQL server of its own, in a fresh folder that belongs
/// to the `postgres` user (the server refuses to run as root), answering only on a Unix
/// socket in that folder, so that tests may run side by side. Each step returns why it
/// failed, with what the server programs wrote, or "" when it went well. A server still
/// running when the object goes is stopped.
class PostgresServer {
  public:
    PostgresServer() = default;
    ~PostgresServer() {
        if (running_) {
            stop();
        }
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    /// Why this machine cannot run one (not root, no postgres user, no server programs);
    /// "" when it can. Ask first: the other steps need what it finds.
    std::string unavailable() {
        if (geteuid() != 0) {
            return "starts its server as the postgres user, which needs root";
        }
        const passwd* user = getpwnam("postgres");
        if (user == nullptr) {
            return "no postgres user on this machine";
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        bin_ = server_bin_folder();
        if (bin_.empty() || !std::filesystem::exists(bin_ + "/initdb")) {
            return "no PostgreSQL server programs (pg_config --bindir, initdb)";
        }
        return "";
    }

    /// A new cluster with the trusted superuser `morvex`, then started. A durable server
    /// syncs its writes to disk as a production server does; tests leave that off.
    std::string create_and_start(bool durable = false) {
        durable_ = durable;
        if (chown(folder_.path().c_str(), uid_, gid_) != 0) {
            return folder_.path() + ": cannot be given to the postgres user";
        }
        if (!as_postgres("initdb --no-sync -D " + data() + " -A trust -U morvex")) {
            return "initdb failed: " + folder_.read("commands.log");
        }
        return start();
    }

    std::string start() {
        if (!as_postgres("pg_ctl -D " + data() + " -l " + folder_.file("server.log") + " -o \"-k " +
                         folder_.path() + " -c listen_addresses=''" +
                         (durable_ ? "" : " -c fsync=off") + "\" -w start")) {
            return "the server did not start: " + folder_.read("server.log");
        }
        running_ = true;
        return "";
    }

    /// A fast stop: open sessions are ended, as when the server's machine shuts down.
    std::string stop() {
        running_ = false;
        if (!as_postgres("pg_ctl -D " + data() + " -m fast -w stop")) {
            return "the server did not stop: " + folder_.read("commands.log");
        }
        return "";
    }

    /// The libpq connection string of its database `postgres`.
    std::string connection() const {
        return "host=" + folder_.path() + " dbname=postgres user=morvex";
    }
    /// Its folder, also the folder of its socket: how store messages name the server.
    const std::string& folder() const { return folder_.path(); }
    const TemporaryDirectory& files() const { return folder_; }

  private:
    static std::string server_bin_folder() {
        FILE* pipe = popen("pg_config --bindir 2>/dev/null", "r");
        if (pipe == nullptr) {
            return {};
        }
        std::array<char, 512> line{};
        const bool read = std::fgets(line.data(), line.size(), pipe) != nullptr;
        pclose(pipe);
        std::string folder = read ? line.data() : "";
        while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' ')) {
            folder.pop_back();
        }
        return folder;
    }

    std::string data() const { return folder_.file("data"); }

    bool as_postgres(const std::string& command) const {
        const std::string line = "runuser -u postgres -- " + bin_ + "/" + command + " >>" +
                                 folder_.file("commands.log") + " 2>&1";
        return std::system(line.c_str()) == 0;
    }

    TemporaryDirectory folder_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string bin_;
    bool durable_ = false;
    bool running_ = false;
};
