#!/bin/sh
# The answer to a till's report of its run (server/lighttpd.conf): nothing but 204; the
# request line in the access log is the report.
printf 'Status: 204 No Content\r\n\r\n'
