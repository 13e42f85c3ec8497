// Checks run as a user other than the superuser, whom file permissions do not bind (CI runs as root).
#pragma once
#ifndef _WIN32
#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The user a check drops to when the test runs as the superuser: "nobody" on Debian.
const uid_t kOtherUser = 65534;
const gid_t kOtherGroup = 65534;

// Runs check in a child process as the test's own user or, when that is the superuser, as kOtherUser;
// answers the child's exit status (check's answer), or -1 when the child did not end by itself. What
// check reaches must be open to that user (the scratch folders are: they are made 0755).
inline int RunAsOtherUser(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0))
            _exit(125);
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif
