"""The fields of an MSI's summary information that wixl fills with the build's moment:
the package code (a new random one every build) and the times of creation and of the
last save (now). Debian's interpreter, for its python3-gi and gir1.2-libmsi-1.0.

    msi-summary.py set MSI PACKAGE_CODE UNIX_TIME   sets the code and both times
    msi-summary.py time MSI                         prints the creation time (Unix)
"""

import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

# FILETIME counts 100 ns steps from 1601-01-01; Unix time seconds from 1970-01-01.
FILETIME_OF_UNIX_EPOCH = 116444736000000000


def set_fields(path, package_code, unix_time):
    filetime = FILETIME_OF_UNIX_EPOCH + int(unix_time) * 10_000_000
    database = Libmsi.Database.new(path, Libmsi.DbFlags.TRANSACT, None)
    summary = Libmsi.SummaryInfo.new(database, 3)
    summary.set_string(Libmsi.Property.UUID, "{%s}" % package_code.upper())
    summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
    summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.persist()
    database.commit()


def creation_time(path):
    database = Libmsi.Database.new(path, Libmsi.DbFlags.READONLY, None)
    summary = Libmsi.SummaryInfo.new(database, 0)
    return (summary.get_filetime(Libmsi.Property.CREATED_TM) - FILETIME_OF_UNIX_EPOCH) // 10_000_000


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "set":
        set_fields(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "time":
        print(creation_time(sys.argv[2]))
    else:
        sys.exit(__doc__)
