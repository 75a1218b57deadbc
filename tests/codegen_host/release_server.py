#!/usr/bin/env python3
"""A release host on loopback for the toolchain download and update tests: serves a folder laid out like the
release web and API hosts, logs every request line to a file, and (with --redirect-latest TAG) answers the release
page {repo}/releases/latest with a 302 to {repo}/releases/tag/TAG. Prints nothing; writes its port to --port-file."""
import argparse
import functools
import http.server
import os


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--redirect-latest", default="")
    args = ap.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, fmt, *a):
            with open(args.log, "a") as f:
                f.write(self.requestline + "\n")

        def _redirect(self):
            path = self.path.split("?")[0].rstrip("/")
            if args.redirect_latest and path.endswith("/releases/latest") and not path.startswith("/repos/"):
                self.send_response(302)
                self.send_header("Location", path[: -len("latest")] + "tag/" + args.redirect_latest)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return True
            return False

        def do_GET(self):
            if not self._redirect():
                super().do_GET()

        def do_HEAD(self):
            if not self._redirect():
                super().do_HEAD()

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=args.root))
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(httpd.server_address[1]))
    os.replace(tmp, args.port_file)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
