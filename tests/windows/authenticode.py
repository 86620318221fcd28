"""Authenticode signatures for the Windows tests: a throwaway root and code-signing
certificates made with openssl, and DLLs signed with them by osslsigncode.

Wine's WinVerifyTrust checks that a file is signed and that its digest matches, but not
that the chain ends in a trusted root: a file signed with these certificates passes
there as a real one would on Windows, so the program's check of the signer's name is
what a test can see. On Windows the same file fails (CERT_E_UNTRUSTEDROOT).
"""

import os
import shutil
import subprocess

MICROSOFT = "Microsoft Corporation"
COMMAND_TIMEOUT = 60


def _run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=COMMAND_TIMEOUT)


class Signer:
    """Code-signing certificates under one throwaway root, kept in `folder`."""

    def __init__(self, folder):
        for tool in ("openssl", "osslsigncode"):
            if shutil.which(tool) is None:
                raise RuntimeError(tool + " is not installed (scripts/install-deps.sh)")
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.root_key = os.path.join(folder, "root.key")
        self.root = os.path.join(folder, "root.pem")
        _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
              "-keyout", self.root_key, "-out", self.root, "-subj", "/CN=Larkspan Test Root",
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        self.extensions = os.path.join(folder, "code-signing.cnf")
        with open(self.extensions, "w", encoding="ascii") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=codeSigning\n")
        self.serial = 1

    def sign(self, source, target, subject=MICROSOFT):
        """`source` signed, SHA-256, by a certificate whose organisation and common name
        are `subject`, written to `target`."""
        self.serial += 1
        stem = os.path.join(self.folder, "signer-%d" % self.serial)
        _run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", stem + ".key",
              "-out", stem + ".csr", "-subj", "/O=%s/CN=%s" % (subject, subject)])
        _run(["openssl", "x509", "-req", "-in", stem + ".csr", "-CA", self.root, "-CAkey", self.root_key,
              "-set_serial", str(self.serial), "-days", "30", "-extfile", self.extensions, "-out", stem + ".pem"])
        with open(stem + "-chain.pem", "w", encoding="ascii") as chain:
            for part in (stem + ".pem", self.root):
                with open(part, encoding="ascii") as f:
                    chain.write(f.read())
        if os.path.exists(target):
            os.remove(target)
        _run(["osslsigncode", "sign", "-certs", stem + "-chain.pem", "-key", stem + ".key", "-h", "sha256",
              "-in", source, "-out", target])
        return target
