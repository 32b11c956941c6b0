/* The bootstrap exchange done as plainly as it can be: blocking reads and
 * writes on a raw 1200-baud line, nothing else. hc11_bench runs it next to
 * kavlen so the target's view of the host turnaround has a yardstick: this
 * is what the pseudo-terminal and the kernel cost on their own.
 *
 *   hc11_ref_client PORT ENVOY DATA MODE
 *
 * PORT: the serial device (hc11sim's link). ENVOY: the 256-byte boot image
 * (shorter files are padded with 01, as our envoy files are). DATA: the
 * bytes to install, raw. MODE: 2 (soft) or 10 (hard).
 *
 * It waits for the reset's 00, sends FF, then the envoy, count high, count
 * low, mode and the data, each byte only after the previous one's echo has
 * been read. Exit status 0 when every echo matched, 1 on any mismatch, 2 on
 * a usage or line failure. An alarm bounds the whole run. */

#define _DEFAULT_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

enum { envoySize = 256, maxData = 65535, runLimitSeconds = 120 };

static unsigned char envoy[envoySize];
static unsigned char data[maxData];

static void fail(const char *what) {
  fprintf(stderr, "hc11_ref_client: %s: %s\n", what, strerror(errno));
  exit(2);
}

static size_t readFile(const char *path, unsigned char *buf, size_t size) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) fail(path);
  size_t n = fread(buf, 1, size, f);
  fclose(f);
  return n;
}

static unsigned char readByte(int fd) {
  unsigned char b;
  for (;;) {
    ssize_t n = read(fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    fail("read");
  }
}

static void writeByte(int fd, unsigned char b) {
  for (;;) {
    ssize_t n = write(fd, &b, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    fail("write");
  }
}

/* Sends one byte and reads its echo; returns 1 if the echo differs. */
static int exchange(int fd, unsigned char b) {
  writeByte(fd, b);
  return readByte(fd) != b;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: hc11_ref_client PORT ENVOY DATA MODE\n");
    return 2;
  }
  alarm(runLimitSeconds);
  memset(envoy, 0x01, sizeof envoy);
  readFile(argv[2], envoy, sizeof envoy);
  size_t count = readFile(argv[3], data, sizeof data);
  unsigned char mode = (unsigned char)atoi(argv[4]);

  int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) fail(argv[1]);
  struct termios t;
  if (tcgetattr(fd, &t) != 0) fail("tcgetattr");
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, B1200) != 0 || cfsetospeed(&t, B1200) != 0) fail("cfsetspeed");
  if (tcsetattr(fd, TCSANOW, &t) != 0) fail("tcsetattr");

  /* The reset's sign of life. */
  while (readByte(fd) != 0x00) {
  }
  writeByte(fd, 0xFF);
  int bad = 0;
  for (size_t i = 0; i < envoySize; ++i) bad |= exchange(fd, envoy[i]);
  bad |= exchange(fd, (unsigned char)(count >> 8));
  bad |= exchange(fd, (unsigned char)(count & 0xFF));
  bad |= exchange(fd, mode);
  for (size_t i = 0; i < count; ++i) bad |= exchange(fd, data[i]);
  close(fd);
  return bad ? 1 : 0;
}
