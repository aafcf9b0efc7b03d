#!/usr/bin/env bash
# A throw-away CA and a server certificate for localhost and 127.0.0.1, valid two days:
#   make_test_pki.sh <dir>  ->  <dir>/{ca.pem,server.pem,server.key}
set -euo pipefail
mkdir -p "$1" && cd "$1"
exec >/dev/null 2>&1  # openssl reports progress; the exit status is what counts
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${key[@]}" -keyout ca.key -out ca.pem -days 2 -subj '/CN=Command Test CA' \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl req "${key[@]}" -keyout server.key -out server.csr -subj '/CN=localhost'
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' >ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf
