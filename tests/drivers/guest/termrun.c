/* Runs a program in a pseudo-terminal of its own inside the test guest and
 * plays a person at its keyboard: when a text appears on its screen, the
 * next step types keys or runs a shell command. Everything the program
 * writes goes to a log file; the end tells the exit status and whether the
 * terminal's settings are as they were before the program.
 *
 *   termrun LOG [--at TEXT (--keys KEYS | --sh COMMAND)]... -- PROGRAM ARGS...
 *
 * Steps run in order, each once, each on a text that appears after the
 * previous step's. KEYS take \e, \r, \n and \xHH. The program is stopped
 * (SIGSTOP to its process group) while a COMMAND runs, so that what the
 * command sees of the port is the program's state at that text, however
 * fast the other end answers. Prints to stdout
 * "termrun: exit N", "termrun: terminal restored|changed" and a line per
 * step it reached. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

struct step {
  const char *at;
  const char *keys;
  const char *sh;
};

static size_t unescape(const char *in, char *out) {
  size_t n = 0;
  while (*in) {
    if (in[0] == '\\' && in[1]) {
      ++in;
      switch (*in) {
        case 'e':
          out[n++] = 27;
          break;
        case 'r':
          out[n++] = '\r';
          break;
        case 'n':
          out[n++] = '\n';
          break;
        case 'x': {
          char hex[3] = {in[1], in[1] ? in[2] : 0, 0};
          out[n++] = (char)strtol(hex, NULL, 16);
          in += 2;
          break;
        }
        default:
          out[n++] = *in;
      }
      ++in;
    } else {
      out[n++] = *in++;
    }
  }
  return n;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: termrun LOG [--at TEXT --keys KEYS|--sh CMD]... -- PROGRAM ARGS...\n");
    return 2;
  }
  static struct step steps[64];
  int nsteps = 0, i = 2;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--at") == 0 && i + 1 < argc && nsteps < 64) {
      steps[nsteps].at = argv[++i];
    } else if (strcmp(argv[i], "--keys") == 0 && i + 1 < argc && nsteps < 64) {
      steps[nsteps++].keys = argv[++i];
    } else if (strcmp(argv[i], "--sh") == 0 && i + 1 < argc && nsteps < 64) {
      steps[nsteps++].sh = argv[++i];
    } else {
      fprintf(stderr, "termrun: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  if (i + 1 >= argc) return 2;
  char **program = argv + i + 1;

  FILE *log = fopen(argv[1], "w");
  if (!log) return 2;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) return 2;
  const char *slaveName = ptsname(master);
  int slave = open(slaveName, O_RDWR | O_NOCTTY);
  struct winsize size = {25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  struct termios before;
  tcgetattr(slave, &before);

  pid_t child = fork();
  if (child == 0) {
    setsid();
    int tty = open(slaveName, O_RDWR);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
    close(master);
    close(slave);
    execvp(program[0], program);
    _exit(127);
  }

  size_t cap = 1 << 20, len = 0, from = 0;
  char *screen = malloc(cap);
  int next = 0, status = -1;
  /* A run that hangs is ended, so that the guest still reports. */
  const char *limitText = getenv("TERMRUN_LIMIT");
  const time_t limit = time(NULL) + (limitText ? atoi(limitText) : 150);
  int ended = 0;
  for (;;) {
    if (!ended && time(NULL) > limit) {
      printf("termrun: time limit reached, ending the program\n");
      kill(child, SIGTERM);
      ended = 1;
    }
    struct pollfd p = {master, POLLIN, 0};
    int ready = poll(&p, 1, 200);
    if (ready > 0) {
      char buf[4096];
      ssize_t got = read(master, buf, sizeof buf);
      if (got > 0) {
        fwrite(buf, 1, (size_t)got, log);
        fflush(log);
        if (len + (size_t)got + 1 > cap) {
          cap *= 2;
          screen = realloc(screen, cap);
        }
        memcpy(screen + len, buf, (size_t)got);
        len += (size_t)got;
        screen[len] = 0;
      }
    }
    while (next < nsteps) {
      char *found = memmem(screen + from, len - from, steps[next].at, strlen(steps[next].at));
      if (!found) break;
      from = (size_t)(found - screen) + strlen(steps[next].at);
      printf("termrun: at \"%s\"\n", steps[next].at);
      fflush(stdout);
      if (steps[next].keys) {
        char keys[256];
        size_t n = unescape(steps[next].keys, keys);
        (void)!write(master, keys, n);
      } else {
        kill(-child, SIGSTOP);
        (void)!system(steps[next].sh);
        kill(-child, SIGCONT);
      }
      ++next;
    }
    int wst;
    if (waitpid(child, &wst, WNOHANG) == child) {
      /* What is still in the terminal belongs to the log too. */
      char buf[4096];
      ssize_t got;
      fcntl(master, F_SETFL, O_NONBLOCK);
      while ((got = read(master, buf, sizeof buf)) > 0) fwrite(buf, 1, (size_t)got, log);
      status = WIFEXITED(wst) ? WEXITSTATUS(wst) : 128 + WTERMSIG(wst);
      break;
    }
  }
  fclose(log);
  struct termios after;
  tcgetattr(slave, &after);
  const int same = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                   before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                   memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  printf("termrun: steps %d of %d\n", next, nsteps);
  printf("termrun: terminal %s\n", same ? "restored" : "changed");
  printf("termrun: exit %d\n", status);
  return status;
}
