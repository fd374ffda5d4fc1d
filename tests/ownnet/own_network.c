/* own-network PROGRAM [ARGS]: runs the program in a network namespace of its own whose loopback is up, so that
 * the cameras, servers and forgers a test starts on fixed loopback addresses meet only its own peers, whatever
 * else runs on the machine's loopback (other tests of a parallel run, a camsim started by hand, another run of
 * the suite). Making a namespace takes the right to administer the network (root, as CI runs the suite); without
 * it the program runs on the loopback it was given, says so on the standard error stream, and finds
 * PYRO_NETWORK_SHARED=1 in its environment (a test that cannot test on a shared loopback skips then).
 * Everything the program starts shares the namespace, so a test's own helper programs and its Xvfb see each
 * other. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static int loopback_up(void)
{
    struct ifreq r;
    int ok;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    memset(&r, 0, sizeof r);
    strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    ok = ioctl(fd, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = (short)(r.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &r) == 0;
    close(fd);
    return ok;
}

/* Says that the program shares the given loopback, and why (NULL: said already). */
static void shared(const char* why)
{
    if (why)
        fprintf(stderr, "own-network: no network namespace of its own (%s)", why);
    fprintf(stderr, ": the program shares the loopback it was given with whatever else runs there\n");
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: own-network PROGRAM [ARGS]\n");
        return 2;
    }
    /* Not entering is no failure (an ordinary user's run shares the loopback, as the suite always did); nor is
     * a namespace whose loopback stays down, which is left again, since every test in it would fail. */
    int own = 0;
    if (geteuid() != 0) {
        shared("not root");
    } else {
        const int given = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (given < 0) {
            shared(strerror(errno));
        } else if (unshare(CLONE_NEWNET) != 0) {
            shared(strerror(errno));
        } else if (!loopback_up()) {
            const int error = errno;
            if (setns(given, CLONE_NEWNET) != 0) {
                fprintf(stderr, "own-network: cannot go back to the given namespace: %s\n", strerror(errno));
                return 2;
            }
            fprintf(stderr, "own-network: the new namespace's loopback stays down (%s)", strerror(error));
            shared(NULL);
        } else {
            own = 1;
        }
        if (given >= 0)
            close(given);
    }
    if (own)
        unsetenv("PYRO_NETWORK_SHARED");
    else
        setenv("PYRO_NETWORK_SHARED", "1", 1);
    execvp(argv[1], argv + 1);
    fprintf(stderr, "own-network: cannot run %s: %s\n", argv[1], strerror(errno));
    return 127;
}
