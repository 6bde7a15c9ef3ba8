#!/usr/bin/python3
"""A misbehaving HTTPS file host on 127.0.0.1 for the tests and benchmarks.

Started by TestFileHost (file_host.cpp) with a fresh working folder. It makes its own
certificates there, listens on four loopback ports and prints one JSON line naming them:
  port             TLS, certificate for IP 127.0.0.1 signed by the run's test authority (ca.pem)
  untrusted_port   TLS, self-signed certificate for 127.0.0.1 that nobody trusts
  wrong_name_port  TLS, certificate from the test authority made for another host name
  silent_port      accepts TCP connections and never says a word
Each GET of /download?id=X is answered as routes/<hex of X>.json describes at that moment, so
the tests change answers without talking to the process. A route that holds a "sequence" answers
its n-th request with the n-th entry (the last one repeats); writing the route anew starts over. Every request is appended to
requests.log as one JSON line. The process ends when its standard input closes.
"""

import base64
import gzip
import hashlib
import json
import os
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

# The pattern body repeats a block whose length is no power of two, so that a piece of 1 MiB
# written twice or out of place shows up in a checksum.
PATTERN_BLOCK = 1048573
SEND_CHUNK = 1 << 20

OPENSSL_CONFIG = """
[req]
distinguished_name = dn
prompt = no
[dn]
CN = preklady test
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[self_signed_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyCertSign
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
[wrong_name_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:files.invalid
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder):
    config = os.path.join(folder, "openssl.cnf")
    with open(config, "w") as f:
        f.write(OPENSSL_CONFIG)
    p = lambda name: os.path.join(folder, name)
    openssl("req", "-x509", "-config", config, "-extensions", "ca_ext", "-newkey", "ec",
            "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("ca.key"),
            "-out", p("ca.pem"), "-days", "7", "-subj", "/CN=Preklady Test Authority")
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", p("leaf.key"))
    for out, ext, subject, signed in (("server.pem", "leaf_ext", "/CN=127.0.0.1", True),
                                      ("wrong_name.pem", "wrong_name_ext", "/CN=files.invalid", True),
                                      ("untrusted.pem", "self_signed_ext", "/CN=127.0.0.1", False)):
        args = ["req", "-x509", "-new", "-key", p("leaf.key"), "-config", config, "-extensions", ext,
                "-subj", subject, "-days", "7", "-out", p(out)]
        if signed:
            args += ["-CA", p("ca.pem"), "-CAkey", p("ca.key")]
        openssl(*args)


_patterns = {}
_patterns_lock = threading.Lock()


def pattern_block(seed):
    """Two copies of the seed's block back to back, so any window of one block is one slice."""
    with _patterns_lock:
        block = _patterns.get(seed)
        if block is None:
            digests = [hashlib.sha256(f"{seed}:{i}".encode()).digest()
                       for i in range((PATTERN_BLOCK + 31) // 32)]
            one = b"".join(digests)[:PATTERN_BLOCK]
            block = memoryview(one + one)
            _patterns[seed] = block
        return block


def pattern_chunks(seed, size, offset=0, chunk=SEND_CHUNK):
    block = pattern_block(seed)
    position = offset
    end = size
    while position < end:
        start = position % PATTERN_BLOCK
        n = min(chunk, PATTERN_BLOCK, end - position)
        yield block[start:start + n]
        position += n


class Body:
    def __init__(self, spec):
        self.kind = spec.get("kind", "bytes")
        if self.kind == "pattern":
            self.seed = int(spec["seed"])
            self.size = int(spec["size"])
            self.data = None
        else:
            self.data = base64.b64decode(spec.get("data", ""))
            self.size = len(self.data)

    def chunks(self, offset=0, chunk=SEND_CHUNK):
        if self.data is not None:
            for i in range(offset, len(self.data), chunk):
                yield memoryview(self.data)[i:i + chunk]
        else:
            yield from pattern_chunks(self.seed, self.size, offset, chunk)

    def whole(self):
        return self.data if self.data is not None else b"".join(bytes(c) for c in self.chunks())


class Host:
    def __init__(self, folder):
        self.folder = folder
        self.routes = os.path.join(folder, "routes")
        os.makedirs(self.routes, exist_ok=True)
        self.log_path = os.path.join(folder, "requests.log")
        self.log_lock = threading.Lock()
        self.sequence_lock = threading.Lock()
        self.sequence_seen = {}

    def route(self, file_id):
        name = file_id.encode("utf-8").hex() + ".json"
        try:
            with open(os.path.join(self.routes, name), "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return None
        spec = json.loads(raw)
        steps = spec.get("sequence")
        if steps is None:
            return spec
        with self.sequence_lock:
            key = (file_id, raw)
            index = self.sequence_seen.get(key, 0)
            self.sequence_seen = {k: v for k, v in self.sequence_seen.items() if k[0] != file_id}
            self.sequence_seen[key] = index + 1
        return steps[min(index, len(steps) - 1)]

    def log(self, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.log_lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line)


def wait_for_close(sock, limit=600):
    """Holds the connection open, sending nothing, until the client gives up."""
    try:
        sock.settimeout(limit)
        while sock.recv(4096):
            pass
    except (OSError, ssl.SSLError):
        pass


def end_in_order(sock, notify):
    """Ends the connection in order: TLS close_notify (unless told not to), then the TCP end.
    Everything sent before arrives; the client cannot tell the end of a body without a length
    from a cut one unless close_notify comes."""
    if notify:
        try:
            sock.settimeout(5)
            # Sends close_notify, then waits for the client's, which may never come.
            sock.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
    try:
        socket.socket.shutdown(sock, socket.SHUT_WR)
    except OSError:
        pass


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PrekladyTestHost/1"
    sys_version = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.request_in("GET", [])

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""
        self.request_in("POST", urllib.parse.parse_qsl(body, keep_blank_values=True))

    def request_in(self, method, form):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        # A form's POST names the file in its body.
        fields = query + form
        file_id = next((v for k, v in fields if k == "id"), None)
        self.server.host.log({"path": self.path, "route": url.path, "id": file_id, "method": method,
                              "query": [list(kv) for kv in fields],
                              "headers": [[k, v] for k, v in self.headers.items()]})
        spec = self.server.host.route(file_id) if url.path == "/download" and file_id is not None else None
        if spec is None:
            self.plain(404, b"no such file on the test host\n")
            return
        if "drive" in spec:
            spec = self.drive_answer(spec, file_id, dict(fields))
        self.answer(spec)

    def drive_answer(self, spec, file_id, fields):
        """Drive's own answers, as it gives them today: its warning page with the form that gets
        the file, and the pages and redirect of its refusals."""
        kind = spec["drive"]
        base = f"https://127.0.0.1:{self.server.server_address[1]}"
        page = lambda status, html: {"status": status, "headers": [["Content-Type", "text/html; charset=utf-8"]]
                                     + spec.get("headers", []),
                                     "body": {"kind": "bytes", "data": base64.b64encode(html.encode()).decode()}}
        if kind == "warning":
            uuid = "5d0e4a4b-9c1f-4a52-8f47-3c2a1e0b7d66"
            if spec.get("page_always") is not True:
                if not spec.get("require_uuid"):
                    if fields.get("confirm") == "t":
                        return spec["file"]
                elif fields.get("uuid") == uuid and fields.get("confirm") == "t":
                    return spec["file"]
            action = spec.get("action", base + "/download")
            method = spec.get("method", "get")
            html = ("<!DOCTYPE html><html><head><title>Google Drive - Virus scan warning</title>"
                    "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"/></head><body>"
                    "<div class=\"uc-main\"><div id=\"uc-text\"><p class=\"uc-warning-caption\">"
                    "Google Drive can&#39;t scan this file for viruses.</p><p class=\"uc-warning-subcaption\">"
                    f"<span class=\"uc-name-size\"><a href=\"/open?id={file_id}\">resources.assets</a> (213M)"
                    "</span> is too large for Google to scan for viruses. Would you still like to download this "
                    f"file?</p><form id=\"download-form\" action=\"{action}\" method=\"{method}\">"
                    "<input type=\"submit\" id=\"uc-download-link\" class=\"goog-inline-block jfk-button "
                    "jfk-button-action\" value=\"Download anyway\"/>"
                    f"<input type=\"hidden\" name=\"id\" value=\"{file_id}\">"
                    "<input type=\"hidden\" name=\"export\" value=\"download\">"
                    "<input type=\"hidden\" name=\"confirm\" value=\"t\">"
                    f"<input type=\"hidden\" name=\"uuid\" value=\"{uuid}\"></form></div></div></body></html>")
            return page(int(spec.get("status", 200)), html)
        if kind == "sign_in":
            return {"status": 302, "headers": [["Location", "https://accounts.google.com/ServiceLogin?service=wise"
                                                "&passive=1209600&continue=https://drive.google.com/uc?id="
                                                + file_id + "&followup=https://drive.google.com/uc?id=" + file_id]],
                    "body": {"kind": "bytes", "data": ""}}
        captions = {
            "quota": ("Google Drive - Quota exceeded",
                      "Too many users have viewed or downloaded this file recently. Please try accessing the file "
                      "again later. If the file you are trying to access is particularly large or is shared with "
                      "many people, it may take up to 24 hours to be able to view or download the file. If you "
                      "still can&#39;t access a file after 24 hours, contact your domain administrator."),
            "not_found": ("Google Drive - 404", "Sorry, the file you have requested does not exist."),
            "malware": ("Google Drive",
                        "This file has been identified as malware or spam and cannot be downloaded."),
        }
        if kind == "sorry":
            html = ("<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                    "<title>https://drive.usercontent.google.com/download</title></head><body><div>"
                    "<b>About this page</b><br><br>Our systems have detected unusual traffic from your computer "
                    "network. This page checks to see if it&#39;s really you sending the requests, and not a robot."
                    "</div><h1>We&#39;re sorry...</h1><p>... but your computer or network may be sending automated "
                    "queries. To protect our users, we can&#39;t process your request right now.</p></body></html>")
            return page(int(spec.get("status", 429)), html)
        title, caption = captions[kind]
        html = (f"<!DOCTYPE html><html><head><title>{title}</title></head><body><div class=\"uc-main\">"
                f"<div id=\"uc-text\"><p class=\"uc-error-caption\">{caption}</p>"
                "<p class=\"uc-error-subcaption\"></p></div></div></body></html>")
        return page(int(spec.get("status", 404 if kind == "not_found" else 200)), html)

    def plain(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self, spec):
        sock = self.connection
        if spec.get("hang"):
            self.close_connection = True
            wait_for_close(sock)
            return

        body = Body(spec.get("body", {}))
        payload = None
        if spec.get("gzip"):
            payload = gzip.compress(body.whole(), compresslevel=1)
        length = len(payload) if payload is not None else body.size

        # "honour": a Range of bytes=n- gets 206 from n; "ignore": ranges are offered but every
        # answer is the whole body; "wrong_start" / "wrong_total": a 206 whose Content-Range
        # names another start / another total than the request and the file.
        ranges = spec.get("ranges")
        offset = 0
        status = int(spec.get("status", 200))
        content_range = None
        wanted = self.headers.get("Range", "")
        if ranges and payload is None and wanted.startswith("bytes=") and wanted.endswith("-"):
            try:
                start = int(wanted[len("bytes="):-1])
            except ValueError:
                start = None
            if start is not None and 0 <= start < body.size and ranges != "ignore":
                status = 206
                if ranges == "honour":
                    offset = start
                    content_range = f"bytes {start}-{body.size - 1}/{body.size}"
                elif ranges == "wrong_start":
                    offset = max(0, start - 1)
                    content_range = f"bytes {offset}-{body.size - 1}/{body.size}"
                else:
                    offset = start
                    content_range = f"bytes {start}-{body.size - 1}/{body.size + 1}"
                length = body.size - offset

        self.send_response(status, spec.get("reason"))
        headers = spec.get("headers", [])
        if not any(name.lower() == "content-type" for name, _ in headers):
            self.send_header("Content-Type", "application/octet-stream")
        for name, value in headers:
            self.send_header(name, value)
        if ranges:
            self.send_header("Accept-Ranges", "bytes")
        if content_range:
            self.send_header("Content-Range", content_range)
        if payload is not None:
            self.send_header("Content-Encoding", "gzip")
        announced = spec.get("content_length", "auto")
        chunked = spec.get("chunked", False)
        self.close_notify = spec.get("close_notify", True)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif announced == "auto":
            self.send_header("Content-Length", str(length))
        elif announced == "none":
            self.close_connection = True
            self.send_header("Connection", "close")
        else:
            self.close_connection = True
            self.send_header("Content-Length", str(announced))
        self.end_headers()
        self.wfile.flush()

        stall_after = spec.get("stall_after")
        drop_after = spec.get("drop_after")
        close_after = spec.get("close_after")
        if drop_after is None and close_after is not None:
            drop_after = close_after
        delay = spec.get("chunk_delay_ms", 0) / 1000.0
        limit = stall_after if stall_after is not None else drop_after
        sent = 0
        chunk = int(spec.get("chunk_size", SEND_CHUNK))
        chunks = [memoryview(payload)] if payload is not None else body.chunks(offset, chunk)
        try:
            for chunk in chunks:
                whole = len(chunk)
                if limit is not None and sent + len(chunk) > limit:
                    chunk = chunk[:max(0, limit - sent)]
                if chunked and len(chunk):
                    # The chunk's header names its whole size, also when the body is cut in it.
                    sock.sendall(b"%x\r\n" % whole)
                if len(chunk):
                    sock.sendall(chunk)
                    sent += len(chunk)
                if chunked and len(chunk) == whole:
                    sock.sendall(b"\r\n")
                if limit is not None and sent >= limit:
                    break
                if delay:
                    time.sleep(delay)
            if chunked and (limit is None or sent < limit):
                sock.sendall(b"0\r\n\r\n")
        except (OSError, ssl.SSLError):
            self.close_connection = True
            self.close_notify = False
            return

        if stall_after is not None:
            self.close_connection = True
            wait_for_close(sock)
        elif close_after is not None:
            # An orderly end of the connection: everything sent arrives, then the end. Closing
            # at once could reset the connection under load and drop bytes still on their way,
            # so the end goes out first and the socket stays open until the client lets go.
            self.close_connection = True
            end_in_order(sock, self.close_notify)
            self.close_notify = False
            wait_for_close(sock, limit=30)
        elif drop_after is not None:
            # A reset throws away whatever the client has not read yet (at once on Windows), so
            # the bytes sent get a moment to be read first: the client then has them to resume from.
            self.close_connection = True
            self.was_reset = True
            time.sleep(0.5)
            reset(sock)


class TlsServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    block_on_close = False

    def __init__(self, host, context):
        self.host = host
        self.context = context
        super().__init__(("127.0.0.1", 0), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client that never finishes
        # it holds up nobody else.
        try:
            request.settimeout(30)
            tls = self.context.wrap_socket(request, server_side=True)
            tls.settimeout(None)
        except (OSError, ssl.SSLError):
            return
        handler = None
        try:
            handler = Handler(tls, client_address, self)
        except (OSError, ssl.SSLError):
            pass
        finally:
            if handler is not None and getattr(handler, "close_notify", True) and not getattr(handler, "was_reset", False):
                end_in_order(tls, True)
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def tls_context(folder, certificate):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, certificate), os.path.join(folder, "leaf.key"))
    context.set_alpn_protocols(["http/1.1"])
    return context


def silent_listener():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []

    def accept_forever():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            held.append(connection)

    threading.Thread(target=accept_forever, daemon=True).start()
    return listener.getsockname()[1]


def main():
    folder = sys.argv[1]
    make_certificates(folder)
    host = Host(folder)
    ports = {}
    for key, certificate in (("port", "server.pem"), ("untrusted_port", "untrusted.pem"),
                             ("wrong_name_port", "wrong_name.pem")):
        server = TlsServer(host, tls_context(folder, certificate))
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
        ports[key] = server.server_address[1]
    ports["silent_port"] = silent_listener()
    ports["ca"] = os.path.join(folder, "ca.pem")
    print(json.dumps(ports), flush=True)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except (OSError, KeyboardInterrupt):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
