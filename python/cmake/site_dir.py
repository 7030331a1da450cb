"""Prints where this interpreter looks for modules installed under the prefix given.

    python3 site_dir.py PREFIX

Debian's python3 reads /usr/lib/python3/dist-packages (its 'deb_system' scheme) and
/usr/local/lib/python3.X/dist-packages ('posix_local', whose base is /usr); the plain
'posix_prefix' scheme, .../site-packages, is the one everywhere else and for any other prefix.
"""

import os
import sys
import sysconfig


def site_dir(prefix: str) -> str:
    prefix = os.path.normpath(prefix)
    schemes = sysconfig.get_scheme_names()
    base = os.path.normpath(sys.base_prefix)
    if "deb_system" in schemes and prefix == base:
        scheme, root = "deb_system", prefix
    elif "posix_local" in schemes and prefix == os.path.join(base, "local"):
        scheme, root = "posix_local", base  # the scheme adds the "local"
    else:
        scheme, root = "posix_prefix", prefix
    # platlib: an extension module is built for this platform.
    return sysconfig.get_paths(scheme, vars={"base": root, "platbase": root})["platlib"]


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: site_dir.py PREFIX")
    print(site_dir(sys.argv[1]))
