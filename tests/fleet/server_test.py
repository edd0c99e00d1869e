"""velstat fleet with servers that are hostile, cut off or not trusted: one error line each, and no secret in it."""

import base64
import http.server
import json
import os
import pathlib
import re
import ssl
import subprocess
import tempfile
import threading
import unittest
import unittest.mock

from command import run

PASSWORD = "hunter2-and-more"
SCHEMA = run("fleet", "schema")[1]
VERSION = "\t".join(re.search(r"SELECT toUInt32\((\d+)\) AS version, '(\w+)' AS definition", SCHEMA).groups()) + "\n"
COLUMNS = "".join(f"{table}.{name} {kind}\n" for table, body in re.findall(r"IF NOT EXISTS \S+`(\w+)` \(\n(.*?)\n\) ENGINE", SCHEMA, re.S)
                  for name, kind in re.findall(r"^  `(\w+)` ([\w()]+)", body, re.M))
ANSWER = b"n\ttext\nUInt64\tString\n1\ta\\tb\n"


class Server(http.server.ThreadingHTTPServer):
    """Answers the questions that come before each question as a good server does, then with `answer`: status, headers and
    body, or a function of the connection."""

    def __init__(self, answer=(200, {}, ANSWER), version=VERSION, columns=COLUMNS):
        super().__init__(("127.0.0.1", 0), Handler)
        self.answer, self.version, self.columns, self.requests, self.scheme = answer, version, columns, [], "http"

    def secured(self, folder, name):
        """With a certificate for this name, which is returned."""
        key, certificate = folder / "key", folder / f"{name}.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                        "-keyout", key, "-out", certificate, "-subj", "/CN=test", "-addext", f"subjectAltName={name}"],
                       check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.socket, self.scheme = context.wrap_socket(self.socket, server_side=True), "https"
        return certificate

    def handle_error(self, *_):
        """A client that breaks off is expected."""

    def __enter__(self):
        threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.01}, daemon=True).start()
        self.url = f"{self.scheme}://127.0.0.1:{self.server_address[1]}"
        return self

    def __exit__(self, *_):
        self.shutdown()
        self.server_close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        self.server.requests.append((self.path, self.headers, body))
        if "schema_version" in body:
            self.reply(200, {}, self.server.version.encode())
        elif "system.columns" in body:
            self.reply(200, {}, self.server.columns.encode())
        elif callable(self.server.answer):
            self.server.answer(self)
        else:
            self.reply(*self.server.answer)

    def do_GET(self):
        self.server.requests.append((self.path, self.headers, ""))
        self.reply(200, {}, ANSWER)

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, value in {"Content-Length": str(len(body)), **headers}.items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)


def chunk(handler, data):
    handler.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))


def begin_chunks(handler):
    handler.send_response(200)
    handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()


def endless(piece):
    def answer(handler):
        begin_chunks(handler)
        try:
            while True:
                chunk(handler, piece)
        except OSError:
            pass
    return answer


def cut_off(handler):
    begin_chunks(handler)
    chunk(handler, ANSWER)
    handler.connection.shutdown(2)


class Servers(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        self.credentials = self.folder / "credentials"
        self.credentials.write_text(f"ann\n{PASSWORD}\n")
        self.credentials.chmod(0o600)
        self.question = self.folder / "q.sql"
        self.question.write_text("SELECT 1 -- one\n;\n")

    def ask(self, server, *arguments, credentials=True):
        words = ["--credentials", str(self.credentials)] if credentials else []
        return run("fleet", "ask", "--sql", str(self.question), "--to", server.url, "--format", "json", *words, *arguments)

    def error(self, server, *arguments):
        status, out, err = self.ask(server, *arguments)
        self.assertEqual((status, out), (1, ""))
        self.assertNotIn(PASSWORD, err)
        self.assertRegex(err, r"\Avelstat: [^\n]{,700}\n\Z")
        return err.removeprefix(f"velstat: {server.url}: ").removeprefix("velstat: ")

    def test_good_answer_and_what_the_server_is_asked(self):
        with Server() as server:
            self.assertEqual(self.ask(server), (0, '{"n": 1, "text": "a\\u0009b"}\n', ""))
        path, headers, body = server.requests[-1]
        self.assertEqual(body, "SELECT 1 -- one\nFORMAT TabSeparatedWithNamesAndTypes")
        self.assertTrue(path.startswith("/?database=velstat&"))
        self.assertTrue(path.endswith("&readonly=1"))
        self.assertEqual(base64.b64decode(headers["Authorization"].removeprefix("Basic ")).decode(), f"ann:{PASSWORD}")
        self.assertNotIn(PASSWORD, "".join(path + body for path, _, body in server.requests))

    def test_refusals(self):
        for answer, line in (
                ((500, {}, b"Code: 60, e.displayText() = DB::Exception: Table a.b doesn't exist., e.what() = DB::Exception"),
                 "Table a.b doesn't exist.\n"),
                ((500, {}, f"Code: 1, e.displayText() = DB::Exception: \x1b[2J said {PASSWORD}\r\n\0{'x' * 9000}".encode()),
                 "[2J said … " + "x" * 386 + "…\n"),
                ((500, {}, b"\xff\xfe"), "\\xFF\\xFE\n"),
                ((500, {}, b""), "the server answers with HTTP status 500\n"),
                ((200, {}, b"<html>\n"), "the server's answer is not in the format TabSeparatedWithNamesAndTypes: it has no names and types\n"),
                ((200, {}, b"a\nString\n\\"), "the server's answer is not in the format TabSeparatedWithNamesAndTypes: its last line has no end\n"),
                (endless(b"x" * 1000000), "the server's answer is not in the format TabSeparatedWithNamesAndTypes: a line is too long\n"),
                (cut_off, "transfer closed with outstanding read data remaining\n")):
            with self.subTest(line), Server(answer) as server:
                self.assertEqual(self.error(server), line)

    def test_redirections_are_not_followed(self):
        """Another place would get the question and the password."""
        with Server() as other, Server((302, {"Location": other.url}, b"")) as server:
            self.assertEqual(self.error(server), "the server answers with HTTP status 302\n")
            self.assertEqual(other.requests, [])

    def test_wrong_password(self):
        words = b"Code: 193, e.displayText() = DB::Exception: Wrong password for user ann, e.what() = DB::Exception"
        for answer in ((500, {}, words), (401, {}, b""), (403, {}, b"")):
            with self.subTest(answer), Server(answer) as server:
                self.assertIn("does not accept the user and the password", self.error(server))

    def test_tables_of_another_version_or_with_other_columns(self):
        with Server(version="7\tabc\n") as server:
            self.assertEqual(self.error(server), "the tables in 'velstat' are those of another version of velstat: "
                             "velstat fleet schema makes this version's\n")
        with Server(version="x" * 2000000) as server:
            self.assertEqual(self.error(server), "the answer has more than 1048576 bytes\n")
        for before, after in (("records_stored.payload FixedString(32)\n", ""), ("payload FixedString(32)", "payload String")):
            with Server(columns=COLUMNS.replace(before, after)) as server:
                self.assertEqual(self.error(server), "the table velstat.records_stored has other columns: "
                                 "'payload FixedString(32)' is missing\n")
        with Server(columns=COLUMNS + "records_stored.more String\n") as server:
            self.assertEqual(self.ask(server)[0], 0, "more columns than are needed do no harm")

    def test_no_server(self):
        with Server() as server:
            pass
        self.assertIn("connect", self.error(server).lower())

    def test_proxies_are_not_used_on_this_machine(self):
        with Server() as server, unittest.mock.patch.dict("command.ENVIRONMENT", {"http_proxy": "http://127.0.0.1:1", "all_proxy": "http://127.0.0.1:1"}):
            self.assertEqual(self.ask(server)[0], 0)

    def test_https(self):
        with Server() as server:
            pass
        server = Server()
        certificate = server.secured(self.folder, "IP:127.0.0.1")
        with server:
            self.assertIn("certificate", self.error(server))
            self.assertEqual(server.requests, [], "the password was not sent")
            self.assertEqual(self.ask(server, "--ca", str(certificate))[0], 0)
        server = Server()
        certificate = server.secured(self.folder, "DNS:elsewhere.invalid")
        with server:
            self.assertIn("127.0.0.1", self.error(server, "--ca", str(certificate)))
            self.assertEqual(server.requests, [])

    def test_urls(self):
        for url, line in (("ftp://a", "ftp://a: the server's URL begins with http:// or https://"),
                          (f"http://ann:{PASSWORD}@127.0.0.1", "the server's URL contains a user or a password: put them into a file for --credentials"),
                          ("http://127.0.0.1/?a=b", "http://127.0.0.1/?a=b: the server's URL has no '?' and no '#'"),
                          ("no url", "the server's URL is none: http://127.0.0.1:8123 is one")):
            with self.subTest(url):
                self.assertEqual(run("fleet", "ask", "--sql", str(self.question), "--to", url), (1, "", f"velstat: {line}\n"))

    def test_credentials(self):
        """From a file of its owner's, or from the environment."""
        with Server() as server:
            for content, mode, cause in ((f"ann\n{PASSWORD}\n", 0o640, "other users may read the credentials: chmod 600 changes that"),
                                         (f"ann\n{PASSWORD}\nmore\n", 0o600, "two lines are expected: the user, and the password"),
                                         (f":\n{PASSWORD}\n", 0o600, "two lines are expected: the user, and the password"),
                                         ("", 0o600, "two lines are expected: the user, and the password"),
                                         ("x" * 5000, 0o600, "longer than the 4096 bytes that credentials may have")):
                self.credentials.write_text(content)
                self.credentials.chmod(mode)
                with self.subTest(cause):
                    self.assertEqual(self.error(server), f"{self.credentials}: {cause}\n")
            self.credentials.unlink()
            self.assertEqual(self.error(server), f"{self.credentials}: No such file or directory\n")
            self.credentials.mkdir()
            self.assertEqual(self.error(server), f"{self.credentials}: the credentials are in a regular file\n")
            self.assertEqual(server.requests, [])
            for variables, sent in (({}, None), ({"VELSTAT_FLEET_USER": "bob"}, "bob:"),
                                    ({"VELSTAT_FLEET_USER": "bob", "VELSTAT_FLEET_PASSWORD": "p:q"}, "bob:p:q")):
                with self.subTest(variables), unittest.mock.patch.dict("command.ENVIRONMENT", variables):
                    self.assertEqual(self.ask(server, credentials=False)[0], 0)
                    header = server.requests[-1][1]["Authorization"]
                    self.assertEqual(header and base64.b64decode(header.removeprefix("Basic ")).decode(), sent)
            with unittest.mock.patch.dict("command.ENVIRONMENT", {"VELSTAT_FLEET_PASSWORD": PASSWORD}):
                self.assertEqual(self.ask(server, credentials=False), (1, "", "velstat: VELSTAT_FLEET_PASSWORD is set, but VELSTAT_FLEET_USER is not\n"))

    def test_texts_of_devices_cannot_steer_the_terminal(self):
        with Server((200, {}, "a\nString\n\x1b[2J\u202e\n".encode())) as server:
            status, out, err = run("fleet", "ask", "--sql", str(self.question), "--to", server.url)
        self.assertEqual((status, out, err), (0, "a\n\\x1B[2J\\u{202E}\n", ""))

    def test_values(self):
        """Numbers beyond 64 bits with a sign, numbers that JSON does not have, bytes and NULL."""
        names = "big\tsmall\treal\tnone\tbytes\tnull\tday\nUInt64\tInt64\tFloat64\tFloat64\tFixedString(3)\tNullable(Int8)\tDate\n"
        with Server((200, {}, (names + "18446744073709551615\t-9223372036854775808\t1.5\tnan\ta\\0b\t\\N\t2026-11-21\n").encode())) as server:
            self.assertEqual(json.loads(self.ask(server)[1]), {
                "big": "18446744073709551615", "small": -2**63, "real": 1.5, "none": None, "bytes": "610062", "null": None, "day": "2026-11-21"})


if __name__ == "__main__":
    unittest.main()
