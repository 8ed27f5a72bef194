#!/usr/bin/env python3
"""The HTTP tests' server: http.server on 127.0.0.1 with an ephemeral port.

Prints "PORT <n>" once it listens, then one "REQUEST <json>" line per request
it receives (method, raw path, headers in order, body as latin-1 text) before
it answers, so that a test can tell exactly what reached the server.
"""
import base64
import hashlib
import json
import sys
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(count):
    return bytes(i % 251 for i in range(count))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        print("REQUEST " + json.dumps(record), flush=True)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        route = getattr(self, "route_" + url.path.strip("/").split("/")[0], None)
        if route is None:
            self.reply(404, b"no such route")
        else:
            route(url, query, record)

    do_GET = handle_any
    do_POST = handle_any

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route_echo(self, url, query, record):
        self.reply(200, json.dumps(record).encode(), [("Content-Type", "application/json")])

    def route_status(self, url, query, record):
        status = int(url.path.strip("/").split("/")[1])
        self.reply(status, b"status %d" % status)

    def route_bytes(self, url, query, record):
        self.reply(200, pattern(int(query.get("n", "0"))))

    def route_nolength(self, url, query, record):
        # No length stated: the body ends when the connection closes.
        self.close_connection = True
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(pattern(int(query.get("n", "0"))))

    def route_claim(self, url, query, record):
        # States the length given, sends n bytes and closes the connection.
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Length", query["length"])
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(pattern(int(query.get("n", "0"))))

    def route_noheaders(self, url, query, record):
        self.close_connection = True
        self.wfile.write(b"HTTP/1.0 200 OK\r\n\r\nhello")

    def route_ordered(self, url, query, record):
        self.reply(200, b"ok", [("X-Second", "b"), ("X-First", "a"), ("X-Third", "c, d")])

    def route_redirect(self, url, query, record):
        self.reply(int(query.get("code", "302")), b"", [("Location", query["to"])])

    def route_basic(self, url, query, record):
        expected = "Basic " + base64.b64encode(
            (query.get("user", "") + ":" + query.get("pass", "")).encode()).decode()
        if self.headers.get("Authorization") == expected:
            if "then" in query:
                self.reply(302, b"", [("Location", query["then"])])
            else:
                self.reply(200, b"welcome")
        else:
            self.reply(401, b"who are you", [("WWW-Authenticate", 'Basic realm="vorna"')])

    def route_digest(self, url, query, record):
        user, password, realm, nonce = query.get("user", ""), query.get("pass", ""), "vorna", "n0nce"
        header = self.headers.get("Authorization") or ""
        if header.startswith("Digest "):
            fields = {}
            for item in urllib.request.parse_http_list(header[7:]):
                key, _, value = item.partition("=")
                fields[key.strip()] = value.strip().strip('"')
            ha1 = hashlib.md5(f"{user}:{realm}:{password}".encode()).hexdigest()
            ha2 = hashlib.md5(f"{self.command}:{fields.get('uri', '')}".encode()).hexdigest()
            if "qop" in fields:
                text = f"{ha1}:{fields.get('nonce')}:{fields.get('nc')}:{fields.get('cnonce')}:{fields['qop']}:{ha2}"
            else:
                text = f"{ha1}:{fields.get('nonce')}:{ha2}"
            if fields.get("username") == user and fields.get("response") == hashlib.md5(text.encode()).hexdigest():
                self.reply(200, b"welcome")
                return
        self.reply(401, b"who are you",
                   [("WWW-Authenticate", f'Digest realm="{realm}", nonce="{nonce}", qop="auth", algorithm=MD5')])

    def route_file(self, url, query, record):
        with open(query["path"], "rb") as f:
            data = f.read()
        if query.get("nolength"):
            self.close_connection = True
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
        else:
            self.reply(200, data)



def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
