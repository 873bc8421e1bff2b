#!/usr/bin/env python3
"""The demo's novel site: two sample books on 127.0.0.1, GBK pages in the book site's
markup. After --publish-after seconds the first book gets a new chapter.

Usage: demo-site.py --port-file FILE [--publish-after SECONDS]
Writes the port it listens on to FILE, then serves until it is stopped."""

import argparse
import http.server
import os
import sys
import threading
import time

BOOKS = {
    "/info/1": ("第一百二十章 夜雨", "第一百二十一章 风起"),
    "/info/2": ("第三百零五章 进京", "第三百零五章 进京"),
}


def page(chapter: str, when: str) -> bytes:
    html = (
        '<html><head><meta charset="gbk"><title>书页</title></head><body>\r\n'
        '<div class="book-info"><p class="update">最新章节：'
        f'<a href="/chapter/1" target="_blank">{chapter}</a><i>&#183;</i>'
        f'<em class="time">{when}</em></p></div>\r\n</body></html>'
    )
    return html.encode("gbk")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--publish-after", type=float, default=20.0)
    args = parser.parse_args()
    started = time.monotonic()
    wall_start = time.time()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            book = BOOKS.get(self.path)
            if book is None:
                self.send_error(404)
                return
            published = time.monotonic() - started >= args.publish_after
            chapter = book[1] if published else book[0]
            when = time.strftime("%Y-%m-%d %H:%M", time.localtime(wall_start + (args.publish_after if published else 0)))
            body = page(chapter, when)
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=gbk")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(args.port_file + ".new", "w") as out:
        out.write(str(server.server_address[1]))
    # Renamed into place, so the reader of the file never sees half a number.
    os.replace(args.port_file + ".new", args.port_file)
    if args.publish_after > 0:
        threading.Timer(args.publish_after, lambda: print("demo site: a new chapter is out", file=sys.stderr)).start()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
