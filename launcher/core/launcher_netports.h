/* Local UDP ports and endpoint texts ("host:port") for the netplay host form and the guest join: a probe that binds
 * and releases a port, the search for a free one, the guest's bind text, and reading or replacing an endpoint's
 * port. A probe leaves nothing open, so a port found free may be taken before it is used. Reentrant. */
#ifndef TOVRIK_LAUNCHER_NETPORTS_H
#define TOVRIK_LAUNCHER_NETPORTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The port of an endpoint without one, and the first port the free-port search tries. */
enum { LAUNCHER_DEFAULT_PORT = 7777, LAUNCHER_GUEST_PORT_FIRST = 7778, LAUNCHER_GUEST_PORT_LAST = 7809 };

/* 1 when an IPv4 UDP socket binds to `port` on all local addresses; 0 for a port outside 1..65535 or a failed
 * socket or bind. */
int launcher_udp_port_available(int port);
/* The first available port of start, start + 1, ... (at most `tries`, never past 65535), or -1. A start outside
 * 1..65535 means 7777, tries <= 0 mean 32. */
int launcher_udp_find_free_port(int start, int tries);
/* Writes "0.0.0.0:%d" with the first free port of 7778..7809 into `buffer`; 0 on success, -1 when no port is free,
 * the buffer is null or smaller than 16 bytes, or the text did not fit. */
int launcher_udp_prepare_guest_bind(char* buffer, size_t size);
/* The port after an endpoint's last ":" when it lies in 1..65535; 7777 otherwise (null, empty, no port). */
int launcher_endpoint_port(const char* endpoint);
/* Rewrites the endpoint in place as "%s:%d": its host part (the text before the last ":", or all of it without
 * one, cut to 63 characters; empty becomes "0.0.0.0") and `port`. 0 on success; -1 for a null buffer, a size below
 * 4, a port outside 1..65535 or a text that did not fit. */
int launcher_endpoint_set_port(char* buffer, size_t size, int port);

#ifdef __cplusplus
}
#endif

#endif
