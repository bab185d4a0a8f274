#!/usr/bin/python3
"""A device's FTP server for the tests: one user with full rights on a folder.

Usage: ftpserver.py --root DIR --user NAME --password PW [--address A] [--port P]
                    [--refuse-user] [--want-account]

Prints "ready PORT" on standard output once it listens (port 0 picks a free one).
--refuse-user answers an unknown user name with 530 at USER (as some devices do), instead of
asking for a password first; --want-account answers every password with 332 (an account is
wanted), a log-in that cannot succeed without one.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--refuse-user", action="store_true")
    parser.add_argument("--want-account", action="store_true")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        def ftp_USER(self, line):
            if args.refuse_user and not self.authorizer.has_user(line):
                self.respond("530 Unknown user.")
                return
            return FTPHandler.ftp_USER(self, line)

        def ftp_PASS(self, line):
            if args.want_account:
                self.respond("332 Need account for login.")
                return
            return FTPHandler.ftp_PASS(self, line)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # answer a wrong password at once
    Handler.banner = "device FTP server ready."
    # Warnings and errors only (on standard error); every session would be logged otherwise.
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer((args.address, args.port), Handler)
    print("ready", server.address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
