; arithmetic.lisp: division, remainders and powers, written with + - * <.
; The language has no division: these functions build it.

; The quotient and remainder of a by b, for a >= 0 and b > 0.
(define (quotient a b) (if (< a b) 0 (+ 1 (quotient (- a b) b))))
(define (remainder a b) (if (< a b) a (remainder (- a b) b)))
(quotient 47 5)
(remainder 47 5)

; Euclid's greatest common divisor.
(define (gcd a b) (if (= b 0) a (gcd b (remainder a b))))
(gcd 1071 462)
(gcd 17 5)

; Powers by repeated squaring.
(define (square x) (* x x))
(define (even n) (= (remainder n 2) 0))
(define (power b e) (cond ((= e 0) 1) ((even e) (square (power b (quotient e 2)))) (#t (* b (power b (- e 1))))))
(power 2 10)
(power 3 13)

; Wrapping arithmetic: 2 to the 31st is one past the largest number.
(power 2 31)
(power 2 32)
