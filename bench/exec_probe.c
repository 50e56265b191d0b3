/* Started by a pad's action in the benchmark: sends one UDP datagram to 127.0.0.1:PORT as
   soon as it runs, so the benchmark times press -> program started. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in to = {0};
  to.sin_family = AF_INET;
  to.sin_port = htons((unsigned short)atoi(argv[1]));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(fd, "x", 1, 0, (struct sockaddr*)&to, sizeof to) == 1 ? 0 : 1;
}
