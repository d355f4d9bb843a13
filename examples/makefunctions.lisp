; makefunctions.lisp: functions made at run time as lists.
; A lambda form is a list, so a function can build one. Parameters have
; dynamic scope, so a lambda form written inside a function would not keep
; that function's parameters once it returns; building the form with the
; value put in its body keeps the value itself.

(define (list1 a) (cons a nil))
(define (list2 a b) (cons a (list1 b)))
(define (list3 a b c) (cons a (list2 b c)))

; (adder 5) is the function (lambda (x) (+ x 5)).
(define (adder n) (list3 (quote lambda) (quote (x)) (list3 (quote +) (quote x) n)))
(adder 5)
(define add5 (adder 5))
(add5 10)

; The composition of two functions given by name.
(define (compose f g) (list3 (quote lambda) (quote (x)) (list2 f (list2 g (quote x)))))
(define (square x) (* x x))
(define (inc x) (+ x 1))
(define incsquare (compose (quote inc) (quote square)))
incsquare
(incsquare 7)
(define squareinc (compose (quote square) (quote inc)))
(squareinc 7)

; eval runs a form built as data. Given a call, eval evaluates it once and
; gives the form it built; given a variable that holds the form, it runs it.
(define (sumform a b) (list3 (quote +) a b))
(eval (sumform 20 22))
(define form (sumform 20 22))
(eval form)
