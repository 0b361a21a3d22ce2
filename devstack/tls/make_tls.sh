#!/bin/sh
# Creates the stack's local certificate authority and one server certificate for every name
# the stack serves. Run by the build; the output folder lies in the build tree and is never
# committed. Usage: make_tls.sh OUTPUT_DIR NAMES_FILE (one DNS name per line)
set -eu
out=$1
names=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sans=$(awk 'NF { printf "%sDNS:%s", (n++ ? "," : ""), $1 }' "$names")

# The authority is made once per build folder and kept, so a browser profile or host that
# already trusts it keeps working after a rebuild; the leaf is renewed whenever names change.
if [ ! -s "$out/ca.pem" ] || [ ! -s "$out/ca-key.pem" ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 3650 \
        -subj "/O=VELMO devstack/CN=VELMO devstack local authority" \
        -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -addext "nameConstraints=critical,permitted;DNS:test" \
        -keyout "$tmp/ca-key.pem" -out "$tmp/ca.pem" 2>/dev/null
    mv "$tmp/ca-key.pem" "$out/ca-key.pem"
    mv "$tmp/ca.pem" "$out/ca.pem"
    chmod 600 "$out/ca-key.pem"
fi

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
    -subj "/O=VELMO devstack/CN=velmo devstack services" \
    -keyout "$tmp/server-key.pem" -out "$tmp/server.csr" 2>/dev/null
cat > "$tmp/ext.cnf" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$sans
EXT
openssl x509 -req -in "$tmp/server.csr" -CA "$out/ca.pem" -CAkey "$out/ca-key.pem" \
    -CAcreateserial -CAserial "$tmp/ca.srl" -days 825 -sha256 -extfile "$tmp/ext.cnf" \
    -out "$tmp/server.pem" 2>/dev/null
mv "$tmp/server-key.pem" "$out/server-key.pem"
chmod 600 "$out/server-key.pem"
mv "$tmp/server.pem" "$out/server.pem"
cp "$names" "$out/names.txt"
