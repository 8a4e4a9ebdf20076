"""A static web server on 127.0.0.1 for the page's folder: make serve-web
runs it; the page's tests start it on a free port. It serves the folder as
any static host would, with WebAssembly's type for .wasm files.

Usage: python3 tests/web/serve.py FOLDER [PORT]   (PORT 0: a free one)"""

import http.server
import os
import sys
import threading
import urllib.parse


class Server:
    """Serves folders on 127.0.0.1 at the port (a free one when 0): the
    first at /, each other at /NAME/. Nothing outside them is served: a
    path's '..' and '.' parts are dropped, as the standard server drops
    them."""

    def __init__(self, root, others=None, port=0):
        others = others or {}

        class Handler(http.server.SimpleHTTPRequestHandler):
            def translate_path(self, path):
                path = urllib.parse.unquote(path.split("?", 1)[0].split("#", 1)[0])
                parts = [p for p in path.split("/") if p not in ("", ".", "..")]
                folder = root
                if len(parts) > 1 and parts[0] in others:
                    folder = others[parts.pop(0)]
                return os.path.join(folder, *parts)

            def log_message(self, *args):
                pass

        Handler.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map)
        Handler.extensions_map[".wasm"] = "application/wasm"
        Handler.extensions_map[".js"] = "text/javascript"
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split("\n\n")[-1])
    folder = sys.argv[1]
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit("%s holds no page: make web builds it" % folder)
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 0
    server = Server(folder, port=port)
    print("The page is at %s (Ctrl+C ends the server)" % server.url(), flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        server.close()


if __name__ == "__main__":
    main()
